#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>
#include <optional>

// A stadium-shaped status label. The text is shown as given (not looked up); background
// defaults to raised and foreground to muted; an optional icon and a leading dot.
class Pill : public QWidget {
    Q_OBJECT
public:
    explicit Pill(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setBackground(std::optional<QRgb> colour);
    void setForeground(std::optional<QRgb> colour);
    void setIcon(const QString& icon);
    void setDot(bool dot);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont textFont() const;

    QString text_;
    QString icon_;
    std::optional<QRgb> background_;
    std::optional<QRgb> foreground_;
    bool dot_ = false;
};
