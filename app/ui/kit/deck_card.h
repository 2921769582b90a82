#pragma once

#include <QMargins>
#include <QRgb>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// The standard card: surface colour (or `color`), a 1-px border in line (or `borderColor`),
// corner radius 18, the given inner spacing (screens use 16). A tappable card takes the keyboard
// focus and emits tapped() on a click, Space, Return or Enter; a plain one does none of this.
class DeckCard : public QWidget {
    Q_OBJECT
public:
    explicit DeckCard(QWidget* parent = nullptr, int padding = 16);

    QVBoxLayout* body() const { return body_; }
    void setColor(std::optional<QRgb> color);
    void setBorderColor(std::optional<QRgb> color);
    void setTappable(bool tappable);
    bool tappable() const { return tappable_; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QVBoxLayout* body_;
    std::optional<QRgb> color_;
    std::optional<QRgb> borderColor_;
    bool tappable_ = false;
    bool hovered_ = false;
};
