// The style hints of the application's one style (the style sheet does the drawing), and where
// the wheel goes over controls that would otherwise take it.
#pragma once

#include <QProxyStyle>

class QApplication;

namespace theme {

// The wheel never switches a tab bar's tab nor a combo box's choice.
class AppStyle : public QProxyStyle {
public:
    AppStyle();
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// Hands the wheel over a tab bar or a combo box, or over a slider that does not have the focus, to the nearest scrolled area around it that can scroll that way, so that turning the
// wheel over the page scrolls the page instead of changing a setting on the way.
class WheelToPage : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Gives every text field its hint in the palette's hint colour. A style sheet that sets a
// field's text colour also makes its hint that colour at half opacity, which on the light theme
// no longer reads as text; this puts the palette's readable shade back each time the field is
// polished or the style sheet changes.
class FieldHints : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Makes AppStyle the application's style and installs WheelToPage, FieldHints and the keyboard
// focus mark; call before the first widget exists.
void installAppStyle(QApplication& app);

}  // namespace theme
