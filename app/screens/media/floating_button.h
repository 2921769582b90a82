// The extended floating action button of a page: an icon and a label, kept at the page's
// bottom-right corner above its content.
#pragma once

#include <QPushButton>

class FloatingButton : public QPushButton {
    Q_OBJECT
public:
    FloatingButton(const QString& icon, const QString& text, QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
};
