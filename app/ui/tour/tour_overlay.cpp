/*
 * Shows the tour as a card floating over the window's pages, with an outline around the control a
 * step is about. goTo sets the step, scrolls its control into view and starts measureTimer_;
 * measure then stores the control's rectangle in spotlight_ and lets placeCard move the card out
 * of its way. Hide and show events of the host pause and resume the tour, and size changes of the
 * window or its pages refit the overlay. Once done_ is set, by finish or by the host's
 * destruction, steps, pause and resume do nothing more.
 */
#include "ui/tour/tour_overlay.h"

#include "services/engine/clock.h"
#include "services/store/settings.h"
#include "ui/kit/deck_card.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The row of progress marks: the current step a bar in accent, the others dots in line colour,
// each deepened where it would not stand out from the card.
class ProgressMarks : public QWidget {
public:
    ProgressMarks(int count, QWidget* parent) : QWidget(parent), count_(count) { setFixedHeight(14); }
    void setCurrent(int index) {
        current_ = index;
        update();
    }
    // A dot and its gap take 12 px and the current bar is 10 px wider, so ten steps need 10 * 12 +
    // 10 = 130 px.
    QSize sizeHint() const override { return {count_ * 12 + 10, 14}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const DeckColors& d = theme::deck();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        double x = 0;
        const double y = (height() - 6) / 2.0;
        for (int i = 0; i < count_; ++i) {
            const double w = i == current_ ? 16 : 6;
            // Marks on the card: each stands out from it, the steps to come as well.
            p.setBrush(theme::markColor(i == current_ ? d.accent : d.line, d.surface));
            p.drawRoundedRect(QRectF(x, y, w, 6), 3, 3);
            x += w + 6;
        }
    }

private:
    int count_;
    int current_ = 0;
};

}  // namespace

TourOverlay* tourOverlayOf(QWidget* window) {
    if (!window) return nullptr;
    const auto overlays = window->findChildren<TourOverlay*>(QString(), Qt::FindDirectChildrenOnly);
    // An ended overlay lives on until its deferred deletion; skipping it here lets a new tour open
    // in the meantime.
    for (TourOverlay* o : overlays)
        if (!o->property("ending").toBool()) return o;
    return nullptr;
}

// Leaves the overlay filled with the first step but hidden, so start has to follow. `window` must
// be top-level because covers compares it with the result of QWidget::window().
TourOverlay::TourOverlay(QWidget* window, AppSettings* settings, Clock& clock)
    : QWidget(window), window_(window), settings_(settings), measureTimer_(clock.makeTimer(Qt::PreciseTimer)) {
    setObjectName(QStringLiteral("tourOverlay"));
    setProperty(kOverlayProperty, true);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_NoSystemBackground);
    // Over the pages only: what the window shows above them (the standing notice with its
    // "Dismiss") stays within reach while the tour runs.
    if (Navigator* pages = Navigator::of(window)) pages_ = pages;
    // Runs before the card exists. That works because Qt holds back the resize event of a hidden
    // widget until it is shown, and resizeEvent needs holder_.
    coverPages();
    // A child does not follow its parent's size by itself, so the overlay watches the window and
    // the pages.
    window->installEventFilter(this);
    if (pages_) pages_->installEventFilter(this);
    connect(measureTimer_.get(), &Timer::timeout, this, &TourOverlay::measure);

    holder_ = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    card_ = new DeckCard(holder_, 18);
    card_->setObjectName(QStringLiteral("tourCard"));
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 110));
    card_->setGraphicsEffect(shadow);
    holderLayout->addWidget(card_);

    QVBoxLayout* b = card_->body();
    b->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* marks = new ProgressMarks(int(tourSteps().size()), card_);
    // Kept as a plain QWidget because ProgressMarks is local to this file; showStep casts it back,
    // so nothing else may be stored here.
    marks_ = marks;
    top->addWidget(marks, 0, Qt::AlignVCenter);
    top->addStretch(1);
    skip_ = new QPushButton(t("Skip"), card_);
    skip_->setObjectName(QStringLiteral("tour-skip"));
    skip_->setProperty("kind", QStringLiteral("text"));
    top->addWidget(skip_);
    b->addLayout(top);
    title_ = new QLabel(card_);
    title_->setObjectName(QStringLiteral("tour-title"));
    title_->setProperty("role", QStringLiteral("title"));
    title_->setWordWrap(true);
    text_ = new QLabel(card_);
    text_->setObjectName(QStringLiteral("tour-text"));
    text_->setProperty("role", QStringLiteral("muted"));
    text_->setWordWrap(true);
    b->addWidget(title_);
    b->addWidget(text_);
    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton(t("Back"), card_);
    back_->setObjectName(QStringLiteral("tour-back"));
    back_->setProperty("kind", QStringLiteral("text"));
    next_ = new QPushButton(t("Next"), card_);
    next_->setObjectName(QStringLiteral("tour-next"));
    next_->setDefault(true);
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(next_);
    b->addLayout(buttons);
    // A focus that went to the pages under the card (a page giving its own focus, a control
    // handing it on) comes back to the card.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Next lies inside the overlay, which covers excludes, so the focus change made here does
        // not set off another one.
        if (holdsKeys() && now && covers(now)) next_->setFocus(Qt::OtherFocusReason);
    });
    connect(skip_, &QPushButton::clicked, this, &TourOverlay::finish);
    connect(back_, &QPushButton::clicked, this, [this] { goTo(index_ - 1); });
    connect(next_, &QPushButton::clicked, this, &TourOverlay::next);

    move_ = new QPropertyAnimation(holder_, "pos", this);
    move_->setDuration(kMoveMs);
    move_->setEasingCurve(QEasingCurve::OutCubic);
    showStep();
    placeCard(false);
}

TourOverlay::~TourOverlay() = default;

QWidget* TourOverlay::card() const { return card_; }
QString TourOverlay::title() const { return title_->text(); }
QString TourOverlay::text() const { return text_->text(); }

// The focus pull, the Tab round and the shortcut block all depend on this test, so they stop
// together when the tour pauses or ends.
bool TourOverlay::holdsKeys() const { return !done_ && !paused_ && isVisible(); }

// Widgets of other windows and the overlay's own children are not covered and may keep the focus.
// Without a page stack, everything else in the window is.
bool TourOverlay::covers(const QWidget* widget) const {
    if (!window_ || widget->window() != window_ || widget == this || isAncestorOf(widget)) return false;
    // Above the pages (the standing notice with its "Dismiss") is not under the tour.
    return !pages_ || widget == window_ || widget == pages_ || pages_->isAncestorOf(widget);
}

// Runs at the start and on each resume. A focused widget outside the overlay replaces the
// remembered one; no focus, or one already in the card, leaves it as it was.
void TourOverlay::takeFocus() {
    QWidget* had = QApplication::focusWidget();
    if (had && had != this && !isAncestorOf(had)) focusBefore_ = had;
    next_->setFocus(Qt::OtherFocusReason);
}

void TourOverlay::start() {
    show();
    raise();
    takeFocus();
    // The welcome step once the overlay has been drawn.
    QTimer::singleShot(0, this, [this] { goTo(0); });
}

void TourOverlay::followHost(QWidget* host) {
    if (!host || host == window_) return;
    host_ = host;
    host->installEventFilter(this);
    // The studio page gone (signed out, another channel): the tour goes with it, unseen, and
    // runs again on the next studio.
    connect(host, &QObject::destroyed, this, [this] {
        // A shorter end than finish: tourSeen is not stored, finished is not emitted and the
        // scrollables stay where they are.
        if (done_) return;
        done_ = true;
        setProperty("ending", true);
        measureTimer_->stop();
        if (window_) window_->removeEventFilter(this);
        hide();
        deleteLater();
    });
    // A host that is already hidden sends no Hide event, so the pause has to be made here.
    if (!host->isVisible()) pause();
}

void TourOverlay::pause() {
    if (paused_ || done_) return;
    paused_ = true;
    // A measure during the pause would look for a control that is no longer visible and lose the
    // outline.
    measureTimer_->stop();
    hide();
}

void TourOverlay::resume() {
    if (!paused_ || done_) return;
    // Cleared before the calls below, since goTo refuses to run while it is set.
    paused_ = false;
    show();
    raise();
    takeFocus();
    goTo(index_);
}

void TourOverlay::goTo(int index) {
    // An index outside the list is ignored, so stepping back from the first step changes nothing.
    if (done_ || paused_ || !window_ || index < 0 || index >= tourSteps().size()) return;
    index_ = index;
    // The old outline goes at once, and without one placeCard puts the card at the bottom. The
    // measure 80 ms later decides both again.
    spotlight_.reset();
    showStep();
    placeCard(true);
    update();
    const TourStep& step = tourSteps()[index_];
    if (step.key) {
        // With no visible control for the key the step is still shown, just without an outline.
        if (QWidget* target = tourTarget(window_, *step.key)) {
            // Every scrollable around the control brings it into view; the measure waits for it.
            for (QWidget* w = target->parentWidget(); w && w != window_; w = w->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                    scroll->ensureWidgetVisible(target, 16, 16);
                    if (!scrolled_.contains(scroll)) scrolled_.append(scroll);
                }
            }
        }
    }
    measureTimer_->startOnce(kMeasureDelayMs);
}

// Unlike goTo this also works while paused, and it scrolls nothing.
void TourOverlay::showStepNow(int index) {
    if (done_ || index < 0 || index >= tourSteps().size()) return;
    index_ = index;
    showStep();
    measure();
    // measure may have started the card's animation; this stops it and puts the card in place at
    // once.
    placeCard(false);
}

void TourOverlay::measure() {
    if (done_ || !window_) return;
    const TourStep& step = tourSteps()[index_];
    std::optional<QRect> rect;
    if (step.key) {
        // The control's position goes through window coordinates into the overlay's own, as the
        // pages may not begin at the window's top. With pages starting 40 px down, a control at y
        // = 300 in the window lies at y = 260 here. One without width or height gets no outline.
        QWidget* target = tourTarget(window_, *step.key);
        if (target && target->isVisible() && target->width() > 0 && target->height() > 0)
            rect = spotlightAround(QRect(mapFrom(window_, target->mapTo(window_, QPoint(0, 0))), target->size()));
    }
    spotlight_ = rect;
    placeCard(true);
    update();
}

void TourOverlay::next() {
    if (index_ >= tourSteps().size() - 1) {
        finish();
    } else {
        goTo(index_ + 1);
    }
}

void TourOverlay::finish() {
    if (done_) return;
    // Set before anything else: it stops a second call, and it makes holdsKeys false so that the
    // focus handed back below is not pulled to Next again.
    done_ = true;
    setProperty("ending", true);
    measureTimer_->stop();
    // Skip, Escape and Done all arrive here, so a tour that was cut short counts as seen too.
    if (settings_) settings_->update([](AppSettings& s) { s.tourSeen = true; });
    // The page the tour walked down is left as the operator first saw it.
    for (const QPointer<QScrollArea>& scroll : std::as_const(scrolled_)) {
        if (!scroll) continue;
        if (QScrollBar* bar = scroll->verticalScrollBar()) bar->setValue(bar->minimum());
        if (QScrollBar* bar = scroll->horizontalScrollBar()) bar->setValue(bar->minimum());
    }
    emit finished();
    // The keyboard goes back where it was before the tour (the studio page, for its shortcuts).
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        // The remembered widget comes first and the host second. A hidden one is passed over, and
        // with neither left the focus is just cleared.
        QWidget* back = focusBefore_ && focusBefore_->isVisible() ? focusBefore_.data() : host_.data();
        if (back && back->isVisible()) back->setFocus(Qt::OtherFocusReason);
        else focus->clearFocus();
    }
    if (window_) window_->removeEventFilter(this);
    if (pages_) pages_->removeEventFilter(this);
    if (host_) host_->removeEventFilter(this);
    hide();
    // Deferred because the call often comes from a click signal of a button that this overlay
    // owns.
    deleteLater();
}

// Fills the card without placing it. A new text can change the card's height, so callers follow up
// with placeCard.
void TourOverlay::showStep() {
    const TourStep& step = tourSteps()[index_];
    static_cast<ProgressMarks*>(marks_)->setCurrent(index_);
    title_->setText(t(step.title));
    text_->setText(t(step.text));
    back_->setVisible(tourHasBack(index_));
    next_->setText(t(tourNextLabel(index_)));
}

QRect TourOverlay::cardRect() const {
    // Leaves 16 px on either side up to the maximum width: an overlay 400 wide gives a card of
    // 368, one 1200 wide gives 440 at x = 380. The width does not go below 120.
    const int w = qMin(kCardMaxWidth, qMax(120, width() - 32));
    // The wrapped labels grow taller as the card gets narrower, so the height is asked for this
    // exact width.
    const int h = holder_->hasHeightForWidth() ? holder_->heightForWidth(w) : holder_->sizeHint().height();
    const int x = (width() - w) / 2;
    const int y = atTop_ ? 12 : height() - h - 16;
    return {x, y, w, h};
}

void TourOverlay::placeCard(bool animate) {
    // Has to come before cardRect, which reads atTop_ for the vertical position.
    atTop_ = tourCardAtTop(spotlight_, height());
    const QRect r = cardRect();
    holder_->resize(r.size());
    // The running move is stopped first, as its next frame would otherwise overwrite the position
    // set here.
    if (!animate || !isVisible()) {
        move_->stop();
        holder_->move(r.topLeft());
        return;
    }
    // During a move the card may pass through the wanted spot on its way elsewhere, so a match
    // counts only when it is at rest.
    if (holder_->pos() == r.topLeft() && move_->state() != QAbstractAnimation::Running) return;
    move_->stop();
    // Starting from the present position lets a move be redirected halfway without a jump.
    move_->setStartValue(holder_->pos());
    move_->setEndValue(r.topLeft());
    move_->start();
}

void TourOverlay::paintEvent(QPaintEvent*) {
    // With no outline nothing is painted, and the pages show through unchanged.
    if (!spotlight_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(theme::deck().accent), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(*spotlight_), 16, 16);
}

bool TourOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (host_ && watched == host_) {
        if (event->type() == QEvent::Hide) pause();
        if (event->type() == QEvent::Show) resume();
    }
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    // A move of the window itself is left out, because its children move along with it; the pages
    // can also shift inside the window.
    if (window_ && ((watched == window_ && event->type() == QEvent::Resize) || (pages_ && watched == pages_ && moved))) {
        coverPages();
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

// Not animated, so the card keeps to its edge while the window is being resized.
void TourOverlay::resizeEvent(QResizeEvent*) { placeCard(false); }

bool TourOverlay::event(QEvent* event) {
    // No shortcut acts while the card has the keyboard: a key its buttons leave is the card's.
    if (event->type() == QEvent::ShortcutOverride && holdsKeys()) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool TourOverlay::focusNextPrevChild(bool next) {
    if (!holdsKeys()) return QWidget::focusNextPrevChild(next);
    QList<QWidget*> stops;
    // Back is hidden on the first step, which leaves a round of two.
    for (QWidget* w : {static_cast<QWidget*>(skip_), static_cast<QWidget*>(back_), static_cast<QWidget*>(next_)})
        if (w->isVisible() && w->isEnabled()) stops.append(w);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const int at = stops.indexOf(QApplication::focusWidget());
    // From outside the round, or from "Back" as it goes on the first step: "Next".
    if (at < 0) {
        next_->setFocus(reason);
        return true;
    }
    // Going back adds size - 1 instead of subtracting 1, which keeps the index from turning
    // negative. With three stops, Shift+Tab on Skip gives (0 + 2) % 3 = 2, which is Next, and Tab
    // on Next gives (2 + 1) % 3 = 0, which is Skip.
    stops.at((at + (next ? 1 : int(stops.size()) - 1)) % int(stops.size()))->setFocus(reason);
    return true;
}

void TourOverlay::keyPressEvent(QKeyEvent* event) {
    // Every key the card's buttons leave ends here, short of the pages under it.
    event->accept();
    // The tour ends on a fresh, unmodified press. Shift+Escape and the repeats of a held key are
    // swallowed without effect.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        !event->isAutoRepeat())
        finish();
}

void TourOverlay::coverPages() {
    if (!window_) return;
    // The overlay's geometry is in window coordinates, while the pages may sit deeper in the
    // widget tree, hence mapTo.
    setGeometry(pages_ ? QRect(pages_->mapTo(window_, QPoint(0, 0)), pages_->size()) : window_->rect());
}

// Taps outside the card do nothing while the tour runs.
void TourOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
// Qt passes an ignored mouse or wheel event on to the parent, here the window, so these handlers
// accept it.
void TourOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void TourOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
// A page scrolled by the wheel would also slide away from the outline, which is not measured again
// on scrolling.
void TourOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }
