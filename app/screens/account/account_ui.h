// Small building blocks the account and onboarding pages share: labels by colour role, buttons by
// kind, a page that is one centred scrolling column, and choice chips.
#pragma once

#include <QList>
#include <functional>
#include <utility>
#include <QPushButton>
#include <QRgb>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace account_ui {

// A word-wrapped label with a style role ("muted", "faint", "title", "headline", "danger",
// "warn", "accent" or none).
QLabel* label(const QString& text, const QString& role, QWidget* parent, Qt::Alignment align = Qt::AlignLeft);
// Changes a widget's style role and applies it at once.
void setRole(QWidget* widget, const QString& role);
// `text` as a button shows it: "&" is written, not a shortcut mark.
QString buttonText(const QString& text);
// A push button of a kind ("" filled, "outlined", "text", "dangerText", "segment").
QPushButton* button(const QString& text, const QString& kind, const QString& objectName, QWidget* parent);

// A page without an app bar: one column, centred, at most `maxWidth` wide, scrolling when the
// window is low. `centreVertically` keeps short content in the middle.
class ColumnPage : public QWidget {
    Q_OBJECT
public:
    ColumnPage(int maxWidth, bool centreVertically, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QScrollArea* scroll_;
    QVBoxLayout* body_;
};

// Puts a centred column at most `maxWidth` wide into a PageScaffold-like body: returns the inner
// layout. Used by pushed pages whose column is narrower than the scaffold's.
QVBoxLayout* narrowColumn(QVBoxLayout* outer, int maxWidth);

// A line edit with a leading Material icon and, with `revealable`, an eye button at its end that
// toggles between masked ("•") and shown text. The text field is `edit()`.
class IconField : public QWidget {
    Q_OBJECT
public:
    IconField(const QString& icon, const QString& placeholder, bool revealable, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    bool masked() const { return masked_; }
    void setMasked(bool masked);
    QWidget* revealButton() const { return reveal_; }

private:
    QLineEdit* edit_;
    QPushButton* reveal_ = nullptr;
    bool masked_ = false;
};

// A labelled field: the caption above the field.
QWidget* captioned(const QString& caption, QWidget* field, QWidget* parent);

// One row of checkable chips, one per (key, label); `selected` is checked. Choosing a chip,
// selected or not, calls `onChoose` with its key.
QWidget* chipRow(const QList<std::pair<QString, QString>>& chips, const QString& selected,
                 std::function<void(const QString&)> onChoose, QWidget* parent, const QString& namePrefix);

}  // namespace account_ui

namespace account_ui {

// One line of text painted in a given colour (for colours the style sheet has no role for).
class TintLabel : public QWidget {
    Q_OBJECT
public:
    TintLabel(const QString& text, QRgb colour, int pixelSize, bool bold, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont textFont() const;
    QString text_;
    QRgb colour_;
    int pixelSize_;
    bool bold_;
};

// A rounded square tile with an icon in `colour` on the same colour at 12 %.
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString& icon, QRgb colour, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    QRgb colour_;
};

}  // namespace account_ui
