/*
 * Draws the PIN dots and keys and turns clicks and key presses into digit, erase and submit
 * signals. The pad stores no PIN: its owner handles the signals and reports the number of digits
 * back through setCount(), which animates the dots. While visible, the pad also filters the
 * application's key presses, so typing works when the focus is elsewhere on its page. Both
 * keyboard routes end in act(), and pinPadKey() alone decides what a key means.
 */
#include "screens/account/pin_pad.h"

#include "ui/kit/icon.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Equal to kPinMaxDigits in pin_models.h but not tied to it; if the longest PIN changes, this has
// to change as well.
constexpr int kDotCount = 6;
constexpr int kDotSize = 14;
constexpr int kPinDotGap = 14;
}  // namespace

PinDots::PinDots(QWidget* parent) : QWidget(parent), fill_(kDotCount, 0.0), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("pin-dots"));
    animation_->setDuration(120);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double p = v.toDouble();
        for (int i = 0; i < kDotCount; ++i) {
            const double target = i < count_ ? 1.0 : 0.0;
            // Moves each dot from its level at the start of the run towards full or empty. A dot
            // going from 0 to 1 stands at 0.5 halfway; one already at its target stays put.
            fill_[i] = from_.value(i) + (target - from_.value(i)) * p;
        }
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PinDots::setCount(int count) {
    if (count == count_) return;
    count_ = count;
    // Starts from what is drawn now, so a digit typed during a running animation continues from
    // half-filled dots without a jump. It has to be taken before the restart, as the animation's
    // steps read it.
    from_ = fill_;
    animation_->stop();
    animation_->start();
}

// Six dots and five gaps of 14 plus 4 make 158 by 18 pixels; the extra 4 leaves room around the
// outlines.
QSize PinDots::sizeHint() const { return {kDotCount * kDotSize + (kDotCount - 1) * kPinDotGap + 4, kDotSize + 4}; }

void PinDots::paintEvent(QPaintEvent*) {
    const DeckColors& deck = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kDotCount; ++i) {
        // Dots start 28 pixels apart, the first at x = 3 and the last at 143. Each is 12 wide, and
        // the 2-pixel pen brings the outline to the full 14.
        const QRectF r(2 + i * (kDotSize + kPinDotGap) + 1, 3, kDotSize - 2, kDotSize - 2);
        const double f = fill_[i];
        // Typed or not, each slot is a mark that must stand out from the page.
        const QRgb typed = theme::markColour(deck, deck.accent, deck.background);
        const QRgb empty = theme::markColour(deck, deck.line, deck.background);
        // The outline switches colour at the halfway point, while the fill fades in gradually
        // through its alpha.
        QColor border = QColor::fromRgba(f >= 0.5 ? typed : empty);
        p.setPen(QPen(border, 2));
        QColor fill = QColor::fromRgba(typed);
        fill.setAlphaF(f);
        p.setBrush(fill);
        p.drawEllipse(r);
    }
}

PinKey::PinKey(const QString& text, bool icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);  // the pad itself takes the keyboard
    setFixedSize(76, 64);
}

void PinKey::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void PinKey::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void PinKey::paintEvent(QPaintEvent*) {
    const DeckColors& deck = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(isDown() ? deck.raised : hovered_ ? deck.raised : deck.surface));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    if (icon_) {
        p.setFont(ui::iconFont(24));
        p.setPen(QColor::fromRgba(deck.muted));
    } else {
        QFont f = font();
        f.setPixelSize(24);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(QColor::fromRgba(deck.ink));
    }
    p.drawText(rect(), Qt::AlignCenter, text());
}

// Lays out the dots above a grid of keys. The keys refuse focus, so the pad takes it as a whole
// and a click on a key does not move it.
PinPad::PinPad(QWidget* parent) : QWidget(parent), dots_(new PinDots(this)) {
    setObjectName(QStringLiteral("pin-pad"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(dots_, 0, Qt::AlignHCenter);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const QString keys = QStringLiteral("123456789");
    for (int i = 0; i < keys.size(); ++i) {
        const QChar d = keys[i];
        auto* key = new PinKey(QString(d), false, this);
        key->setObjectName(QStringLiteral("pin-key-") + d);
        key->setAccessibleName(QString(d));
        connect(key, &QAbstractButton::clicked, this, [this, d] { emit digitPressed(d); });
        // Three keys to a row: "7" has index 6 and lands in row 2, column 0. Zero and erase are
        // placed by hand in row 3, under "8" and "9".
        grid->addWidget(key, i / 3, i % 3);
    }
    auto* zero = new PinKey(QStringLiteral("0"), false, this);
    zero->setObjectName(QStringLiteral("pin-key-0"));
    zero->setAccessibleName(QStringLiteral("0"));
    connect(zero, &QAbstractButton::clicked, this, [this] { emit digitPressed(QLatin1Char('0')); });
    grid->addWidget(zero, 3, 1);
    auto* erase = new PinKey(QStringLiteral("backspace"), true, this);
    erase->setObjectName(QStringLiteral("pin-erase"));
    erase->setAccessibleName(QStringLiteral("Erase"));
    connect(erase, &QAbstractButton::clicked, this, &PinPad::erasePressed);
    grid->addWidget(erase, 3, 2);
    column->addLayout(grid);
    column->setAlignment(grid, Qt::AlignHCenter);
}

void PinPad::setCount(int count) { dots_->setCount(count); }

// Maps a key press to an action without side effects, so the event filter can look at the action
// before anything is emitted.
PinPadKey pinPadKey(int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    using Action = PinPadKey::Action;
    // Combinations with these modifiers are left for shortcuts. Shift is not among them, as some
    // keyboard layouts need it for digits.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return {Action::digit, QChar(u'0' + (key - Qt::Key_0))};
    // Catches digits whose key code is not a digit key. Comparing with '0' to '9' keeps out digits
    // of other scripts, which QChar::isDigit would accept.
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) return {Action::digit, text[0]};
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return {Action::erase, {}};
    case Qt::Key_Return:
    case Qt::Key_Enter: return {Action::submit, {}};
    default: return {};
    }
}

// Emits the signal for the key and answers whether it was used; callers pass an unused key on.
bool PinPad::act(const QKeyEvent& key) {
    const PinPadKey k = pinPadKey(key.key(), key.text(), key.modifiers());
    switch (k.action) {
    case PinPadKey::Action::digit: emit digitPressed(k.digit); return true;
    case PinPadKey::Action::erase: emit erasePressed(); return true;
    case PinPadKey::Action::submit: emit submitPressed(); return true;
    case PinPadKey::Action::none: return false;
    }
    return false;
}

void PinPad::keyPressEvent(QKeyEvent* event) {
    // A key the event filter has acted on does not arrive here, so one press does not count twice.
    // Unused keys go to the base class, which lets them travel on to the parent.
    if (!act(*event)) QWidget::keyPressEvent(event);
}

// The filter is installed only while the pad is shown, so a hidden pad does not take keys meant
// for another page. filtering_ keeps installing and removing paired.
void PinPad::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
}

void PinPad::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
}

// Sees key presses before the widget they are meant for. Returning false lets the event go on as
// usual, and true, given only when act() used the key, stops it there.
bool PinPad::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isVisible() || !isEnabled()) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Qt also passes key presses through the window's QWindow object, which is not a widget;
    // skipping it leaves the press to be handled when it reaches the widget.
    if (!target || target->window() != window()) return false;
    // An open popup or another modal window has the keyboard to itself.
    if (QApplication::activePopupWidget()) return false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window()) return false;
    // Typing in a field stays in the field.
    if (qobject_cast<QLineEdit*>(target) || qobject_cast<QAbstractSpinBox*>(target) ||
        qobject_cast<QTextEdit*>(target) || qobject_cast<QPlainTextEdit*>(target))
        return false;
    // Only the pad's own page (the widget a page stack or the window holds).
    QWidget* page = this;
    // Climbs from the pad until the parent is a page stack or the top window is reached. Other
    // pages of the same stack are siblings of the result, so their keys are not taken.
    while (page->parentWidget() && !page->isWindow() && !qobject_cast<QStackedWidget*>(page->parentWidget()))
        page = page->parentWidget();
    // The window itself is accepted too, because Qt sends it the keys when no widget has the
    // focus.
    if (target != page && !page->isAncestorOf(target) && target != window()) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    const PinPadKey k = pinPadKey(key.key(), key.text(), key.modifiers());
    // Enter on another focused button is that button's.
    if (k.action == PinPadKey::Action::submit && target != this && !isAncestorOf(target) &&
        qobject_cast<QAbstractButton*>(target))
        return false;
    return act(key);
}
