/*
 * Draws the intro and turns its pages. The screen builds one scrollable view per slide and hands
 * them to the pager, which owns the current page number; buttons, drags and arrow keys end in its
 * goTo, whose currentChanged signal makes the screen refresh the dots and the button. Each slide
 * view shrinks its picture when the window is too low for the text. Leaving the tour only writes a
 * setting; nothing here closes the screen.
 */
#include "screens/account/intro_screen.h"

#include "screens/account/account_ui.h"
#include "screens/account/intro_model.h"
#include "services/store/settings.h"
#include "ui/kit/icon.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace intro_view {

namespace {
constexpr int kFrame = Picture::kLargestSide;
// The outermost glow ring grows by 2 + 36 = 38 pixels at full size, so it ends exactly at the
// widget's edge. Changing the glow in paintEvent means changing this as well, or the rings are cut
// off.
constexpr int kGlow = 38;  // room around the frame for the glow (blur 36, spread 2)

QRgb tintColour(int tint) {
    const DeckColors& d = theme::deck();
    return tint == 1 ? d.info : tint == 2 ? d.accent2 : d.accent;
}

// Gives a null image when the file is missing or is an invalid SVG. Picture takes that as "not
// loaded" and paints its placeholder.
QImage loadPicture(const QString& path) {
    if (!QFileInfo::exists(path)) return {};
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer svg(path);
        if (!svg.isValid()) return {};
        // Drawn at twice the largest frame, 480 by 480, so the image still has a pixel for each
        // device pixel on a screen with a scale of 2.
        QImage image(kFrame * 2, kFrame * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        return image;
    }
    return QImage(path);
}
}  // namespace

Picture::Picture(const QString& path, QRgb tint, QWidget* parent)
    : QWidget(parent), image_(loadPicture(path)), tint_(tint) {
    setObjectName(QStringLiteral("intro-picture"));
    setProperty("loaded", !image_.isNull());
    setFrameSide(kFrame);
}

// The glow's margin shrinks with the frame and is rounded once per side: 240 gives 240 + 2 * 38 =
// 316, and 120 gives 120 + 2 * 19 = 158.
int Picture::heightFor(int side) { return side + 2 * int(std::lround(kGlow * double(side) / kFrame)); }

// Sides outside 120 to 240 are clamped. The fixed size makes the surrounding layout give the text
// whatever room the smaller frame frees.
void Picture::setFrameSide(int side) {
    side_ = std::clamp(side, Picture::kSmallestSide, kFrame);
    setFixedSize(heightFor(side_), heightFor(side_));
    update();
}

void Picture::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Frame, corners and glow keep their proportions when the frame is drawn smaller.
    const double scale = double(side_) / kFrame;
    // Taken from the real widget width, so the frame stays centred with the margin that heightFor
    // added, 38 at full size.
    const double glow = (width() - side_) / 2.0;
    const QRectF frame(glow, glow, side_, side_);
    const double radius = 40 * scale;
    // Soft glow: rings fading out to 36 px beyond the frame (2 px spread).
    const int rings = 12;
    // Twelve faint fills laid over one another, largest first. Just outside the frame all twelve
    // overlap and the tint is strongest; at the outer edge only one is left, which makes the fade.
    for (int i = rings; i >= 1; --i) {
        const double grow = (2 + 36.0 * i / rings) * scale;
        QPainterPath ring;
        ring.addRoundedRect(frame.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        p.fillPath(ring, withOpacity(tint_, 0.35 / rings));
    }
    QPainterPath clip;
    clip.addRoundedRect(frame, radius, radius);
    p.fillPath(clip, QColor::fromRgba(d.surface));
    // Rounds the picture's corners. It has to come after the glow, which lies outside this path
    // and would be clipped away.
    p.setClipPath(clip);
    if (!image_.isNull()) {
        p.drawImage(frame, image_);
    } else {
        // No picture shipped: the slide's tint and a picture symbol stand in for it.
        const QColor wash = withOpacity(tint_, 0.18);
        p.fillPath(clip, wash);
        // The symbol's colour is worked out against the wash laid over the surface, the background
        // it really stands on.
        p.setPen(QColor::fromRgba(theme::markColour(d, tint_, theme::over(wash.rgba(), d.surface))));
        p.setFont(ui::iconFont(int(std::lround(72 * scale))));
        p.drawText(frame, Qt::AlignCenter, QStringLiteral("image"));
    }
}

Dots::Dots(int count, QWidget* parent) : QWidget(parent), count_(count) {
    setObjectName(QStringLiteral("intro-dots"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Dots::setCurrent(int page) {
    current_ = page;
    update();
}

// The gap of 6 comes before each dot but the first. Eight dots take 20 + 7 * 7 + 7 * 6 = 111
// pixels whichever page is current, so turning a page needs no new layout.
QSize Dots::sizeHint() const {
    int w = 0;
    for (int i = 0; i < count_; ++i) w += intro::dotWidth(i, current_) + (i ? 6 : 0);
    return {w, 7};
}

void Dots::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    int total = 0;
    for (int i = 0; i < count_; ++i) total += intro::dotWidth(i, current_) + (i ? 6 : 0);
    double x = (width() - total) / 2.0;
    for (int i = 0; i < count_; ++i) {
        const int w = intro::dotWidth(i, current_);
        // Each dot says where the operator is: it stands out from the page, the current one too.
        p.setBrush(theme::markColor(i == current_ ? d.accent : d.line, d.background));
        p.drawRoundedRect(QRectF(x, 0, w, 7), 3.5, 3.5);
        x += w + 6;
    }
}

// The animation is given the strip as its target, so strip_ must stay declared before slide_ in
// the class: members are initialised in that order.
Pager::Pager(QWidget* parent) : QWidget(parent), strip_(new QWidget(this)), slide_(new QPropertyAnimation(strip_, "pos", this)) {
    setObjectName(QStringLiteral("intro-pager"));
    setFocusPolicy(Qt::StrongFocus);
    slide_->setDuration(intro::kPageChangeMs);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
}

// The strip becomes the page's parent and so deletes it; pages_ only keeps the order.
void Pager::addPage(QWidget* page) {
    page->setParent(strip_);
    pages_.append(page);
    layoutPages();
}

// Page i sits at i * width, and the strip is shifted left by current_ widths to show the current
// one. A running animation keeps control of the strip's position, so the strip is not moved then.
void Pager::layoutPages() {
    const int w = width(), h = height();
    strip_->resize(w * std::max<qsizetype>(1, pages_.size()), h);
    for (int i = 0; i < pages_.size(); ++i) pages_[i]->setGeometry(i * w, 0, w, h);
    if (slide_->state() != QAbstractAnimation::Running) strip_->move(-current_ * w, 0);
}

void Pager::resizeEvent(QResizeEvent*) {
    // The animation's end was computed from the old width. Stopping it first lets layoutPages put
    // the strip straight at the current page's new place.
    slide_->stop();
    layoutPages();
}

// Clamping also covers an empty pager, which stays at page 0. current_ changes before the
// animation starts, so listeners and further key presses already work from the target page. Going
// to the page already shown is useful too: it brings a dragged strip back without emitting the
// signal.
void Pager::goTo(int page, bool animate) {
    page = std::clamp(page, 0, std::max(0, count() - 1));
    const bool changed = page != current_;
    current_ = page;
    slide_->stop();
    const QPoint target(-current_ * width(), 0);
    if (animate && isVisible()) {
        // Starts from wherever the strip is now, so a page change after a drag or in mid-animation
        // goes on without a jump.
        slide_->setStartValue(strip_->pos());
        slide_->setEndValue(target);
        slide_->start();
    } else {
        strip_->move(target);
    }
    if (changed) emit currentChanged(current_);
}

// Catches the strip where it is, even in mid-slide. pressAt_ being set is what marks a drag as
// under way; moves and releases without it are ignored.
void Pager::mousePressEvent(QMouseEvent* e) {
    pressAt_ = e->position().toPoint();
    pressStripX_ = strip_->x();
    slide_->stop();
}

void Pager::mouseMoveEvent(QMouseEvent* e) {
    if (!pressAt_) return;
    strip_->move(pressStripX_ + e->position().toPoint().x() - pressAt_->x(), 0);
}

void Pager::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressAt_) return;
    const int dx = e->position().toPoint().x() - pressAt_->x();
    pressAt_.reset();
    // A drag must cover a sixth of the width, but at least 40 pixels. At a width of 600 the
    // threshold is 100: 120 to the left turns to the next page, while 60 slides back. On the first
    // and last page goTo's clamp makes an outward drag slide back too.
    const int threshold = std::max(40, width() / 6);
    if (dx <= -threshold) goTo(current_ + 1);
    else if (dx >= threshold) goTo(current_ - 1);
    else goTo(current_);
}

void Pager::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Right) goTo(current_ + 1);
    else if (e->key() == Qt::Key_Left) goTo(current_ - 1);
    else QWidget::keyPressEvent(e);
}

}  // namespace intro_view

namespace {

// A slide, centred, scrollable when the window is low: there its picture is drawn smaller first
// (down to half its size), so that the title and text still show whole, under a notice band too.
class SlideView : public QScrollArea {
public:
    // The pager takes the keys: a slide is no Tab stop of its own (those beside the one shown
    // are out of view).
    explicit SlideView(QWidget* parent) : QScrollArea(parent) { setFocusPolicy(Qt::NoFocus); }
    void setPicture(intro_view::Picture* picture) { picture_ = picture; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitPicture();
    }

private:
    // Finds the largest frame that lets the slide fit without scrolling. Resizes that arrive
    // before the content is set return early.
    void fitPicture() {
        QLayout* rows = widget() ? widget()->layout() : nullptr;
        if (!picture_ || !rows) return;
        // The slide's own height at this width (without a scroll bar: the frame-less area's width).
        const int needed = rows->hasHeightForWidth() ? rows->totalHeightForWidth(width()) : rows->totalMinimumSize().height();
        // Adds the picture's present height back to the spare space, so the result does not depend
        // on how small it was drawn before. With a picture of 316, a view of 500 and 560 needed,
        // room is 256 and the side drops to 194, since 194 + 2 * 31 = 256.
        const int room = picture_->height() + height() - needed;
        int side = intro_view::Picture::kLargestSide;
        while (side > intro_view::Picture::kSmallestSide && intro_view::Picture::heightFor(side) > room) --side;
        // An unchanged side is left alone, which spares a new layout on each step of a window
        // resize.
        if (side != picture_->frameSide()) picture_->setFrameSide(side);
    }

    intro_view::Picture* picture_ = nullptr;
};

QWidget* slideView(const intro::Slide& slide, QWidget* parent) {
    auto* scroll = new SlideView(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    holder->setProperty("role", QStringLiteral("page"));
    auto* rows = new QVBoxLayout(holder);
    rows->setContentsMargins(28, 8, 28, 8);
    // This stretch and its twin below the column keep the slide centred vertically when there is
    // height to spare.
    rows->addStretch(1);
    QVBoxLayout* column = account_ui::narrowColumn(rows, 480);
    const QString path = intro::picturePath(QCoreApplication::applicationDirPath(), slide);
    auto* picture = new intro_view::Picture(path, intro_view::tintColour(slide.tint), holder);
    scroll->setPicture(picture);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* title = account_ui::label(t(slide.title), QStringLiteral("headline"), holder, Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("intro-title"));
    column->addWidget(title);
    auto* text = account_ui::label(t(slide.text), QStringLiteral("muted"), holder, Qt::AlignHCenter);
    QFont f = text->font();
    f.setPixelSize(15);
    text->setFont(f);
    column->addWidget(text);
    rows->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

}  // namespace

// The pages are added before the signal is connected, and adding them emits nothing, so the
// closing refresh is what gives the button its first text.
IntroScreen::IntroScreen(AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), pager_(new intro_view::Pager(this)),
      dots_(new intro_view::Dots(intro::pageCount(), this)), next_(nullptr) {
    setObjectName(QStringLiteral("introScreen"));
    setProperty("role", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(16);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* skip = account_ui::button(t("Skip"), QStringLiteral("text"), QStringLiteral("intro-skip"), this);
    connect(skip, &QPushButton::clicked, this, &IntroScreen::finish);
    top->addWidget(skip);
    column->addLayout(top);
    for (const intro::Slide& slide : intro::slides()) pager_->addPage(slideView(slide, pager_));
    column->addWidget(pager_, 1);
    // Fixed at 8 * 13 + 20 = 124 pixels, wider than the 111 the dots need; paintEvent centres them
    // in the rest.
    dots_->setFixedSize(intro::pageCount() * 13 + 20, 7);
    column->addWidget(dots_, 0, Qt::AlignHCenter);
    next_ = account_ui::button(QString(), QString(), QStringLiteral("intro-next"), this);
    next_->setFixedHeight(54);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    next_->setMaximumWidth(520);
    // The stretch of 100 against 1 on either side gives the button nearly the full width until its
    // maximum of 520; beyond that the side stretches take the rest and keep it centred.
    buttonRow->addWidget(next_, 100);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    connect(next_, &QPushButton::clicked, this, &IntroScreen::next);
    connect(pager_, &intro_view::Pager::currentChanged, this, &IntroScreen::refresh);
    refresh();
}

// Arrow keys reach the pager only while it has the focus, so it takes it each time the screen is
// shown.
void IntroScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    pager_->setFocus();
}

void IntroScreen::next() {
    if (intro::isLastPage(pager_->current())) finish();
    else pager_->goTo(intro::nextPage(pager_->current()));
}

// Reached from "Skip" and from the last page's button alike. Without a settings store it does
// nothing.
void IntroScreen::finish() {
    if (services_.settings) services_.settings->update([](AppSettings& s) { s.introSeen = true; });
}

void IntroScreen::refresh() {
    dots_->setCurrent(pager_->current());
    next_->setText(intro::buttonLabel(pager_->current()));
}
