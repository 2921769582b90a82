#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ui {
// A flat icon button of the app bars and cards: the Material icon `icon` at `pixelSize`, the
// tooltip shown as given (callers look it up when the design says so).
QToolButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent = nullptr, int pixelSize = 22);
}  // namespace ui

// A pushed page: an app bar (a back button that closes the page, the title, the page's own
// actions at the right) over the page's body. With `scrolling` the body is one vertically
// scrolling column centred in the page and at most `maxWidth` wide (0: the full width).
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PageScaffold(const QString& title, QWidget* parent = nullptr, bool scrolling = true, int maxWidth = 640);

    // The column the page's content goes in (16 px of padding).
    QVBoxLayout* body() const { return body_; }
    // Adds an action at the right end of the app bar; actions appear in the order added.
    void addAction(QWidget* action);
    // Puts the page's main action under the body at its right edge, outside the scrolling area,
    // so it stays in view however long the page's list.
    void addFooterAction(QWidget* action);
    void setTitle(const QString& title);
    QLabel* titleLabel() const { return title_; }
    QToolButton* backButton() const { return back_; }
    QScrollArea* scrollArea() const { return scroll_; }

signals:
    // The back button was pressed; the page has already asked its navigator to close it.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};
