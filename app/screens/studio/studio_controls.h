#pragma once

#include "screens/studio/on_air_rules.h"

#include <QAbstractButton>
#include <QRgb>
#include <QWidget>
#include <optional>

class QLabel;

// Small controls the studio's cards share: colours by role, a filled button painted in one
// colour and a tinted notice box.
namespace studio {

// The palette colour of a role (the statistic's default is the muted colour).
QRgb toneColour(Tone tone);

// A button filled in `fill` with its icon and label in `ink`, corners of radius 12; disabled it
// is drawn in the raised colour with faint text.
class FilledButton : public QAbstractButton {
    Q_OBJECT
public:
    FilledButton(const QString& icon, const QString& text, int height, QWidget* parent = nullptr);

    void setLook(const QString& icon, const QString& text, QRgb fill, QRgb ink);
    void setLabelFont(const QFont& font);
    const QString& iconName() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString icon_;
    QRgb fill_ = 0;
    QRgb ink_ = 0;
    int height_;
    std::optional<QFont> labelFont_;
    bool hovered_ = false;
};

// A notice box: tinted with its colour at 10 %, corners of radius 11, 10 px inside; the icon in
// the colour, the text in ink.
class ToneNotice : public QWidget {
    Q_OBJECT
public:
    ToneNotice(const QString& icon, const QString& text, QRgb colour, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRgb colour_;
    QLabel* text_;
};

// A picture box that keeps `aspect` (width over height) at any width: the place of a monitor.
class AspectBox : public QWidget {
    Q_OBJECT
public:
    explicit AspectBox(double aspect, QWidget* parent = nullptr);
    void setAspect(double aspect);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double aspect_;
};

}  // namespace studio
