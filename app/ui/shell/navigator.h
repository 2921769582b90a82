#pragma once

#include <QStackedWidget>

// The page stack of the main window: the root page first, pushed pages above it. A pushed page
// without a back control is left with Escape or the mouse's back button (page_back.h).
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* root, QWidget* parent = nullptr);

    void push(QWidget* page);
    // Closes the top page (never the root).
    void pop();
    // Closes every page above the root.
    void popToFirst();
    int depth() const { return count(); }

    // The navigator of the window `context` is in, or none.
    static Navigator* of(QWidget* context);
};
