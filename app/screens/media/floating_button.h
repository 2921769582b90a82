// The extended floating action button of a page: an icon and a label, kept at the page's
// bottom-right corner above its content.
#pragma once

#include <QIcon>
#include <QPushButton>

// A Material icon drawn as a QIcon of `px` logical pixels, for buttons that carry an icon.
QIcon glyphIcon(const QString& name, int px, QRgb colour);

class FloatingButton : public QPushButton {
    Q_OBJECT
public:
    FloatingButton(const QString& icon, const QString& text, QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
};
