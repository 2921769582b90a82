// The eight-page feature tour shown once before onboarding: the pages change with "Next", by
// dragging sideways or with the arrow keys; "Skip" and "Get started" mark it seen, and the root
// page moves on by itself.
#pragma once

#include "ui/shell/app_services.h"

#include <QImage>
#include <QWidget>
#include <optional>

class QPropertyAnimation;
class QPushButton;

namespace intro_view {

// A slide's picture in a rounded frame with a soft glow of its tint; a missing picture shows a
// drawn placeholder in its place.
class Picture : public QWidget {
    Q_OBJECT
public:
    Picture(const QString& path, QRgb tint, QWidget* parent = nullptr);
    bool loaded() const { return !image_.isNull(); }

    // The frame's side: 240 pixels, drawn smaller (down to 120) where the slide is low.
    static constexpr int kLargestSide = 240;
    static constexpr int kSmallestSide = kLargestSide / 2;
    int frameSide() const { return side_; }
    void setFrameSide(int side);
    // The widget's height (and width) for a frame of `side`, its glow around it.
    static int heightFor(int side);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    QRgb tint_;
    int side_ = kLargestSide;
};

// The row of page dots.
class Dots : public QWidget {
    Q_OBJECT
public:
    Dots(int count, QWidget* parent = nullptr);
    void setCurrent(int page);
    int current() const { return current_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int count_;
    int current_ = 0;
};

// The pages side by side in a strip that slides; drags and arrow keys turn pages.
class Pager : public QWidget {
    Q_OBJECT
public:
    explicit Pager(QWidget* parent = nullptr);
    void addPage(QWidget* page);
    int count() const { return int(pages_.size()); }
    int current() const { return current_; }
    // Moves to `page` (clamped), animated unless `animate` is off.
    void goTo(int page, bool animate = true);

signals:
    void currentChanged(int page);

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void layoutPages();

    QWidget* strip_;
    QList<QWidget*> pages_;
    int current_ = 0;
    QPropertyAnimation* slide_;
    std::optional<QPoint> pressAt_;
    int pressStripX_ = 0;
};

}  // namespace intro_view

class IntroScreen : public QWidget {
    Q_OBJECT
public:
    explicit IntroScreen(AppServices& services, QWidget* parent = nullptr);

    int page() const { return pager_->current(); }
    intro_view::Pager* pager() const { return pager_; }
    intro_view::Dots* dots() const { return dots_; }
    QPushButton* nextButton() const { return next_; }

    void next();
    void finish();

protected:
    void showEvent(QShowEvent*) override;

private:
    void refresh();

    AppServices& services_;
    intro_view::Pager* pager_;
    intro_view::Dots* dots_;
    QPushButton* next_;
};
