#include "ui/theme/keyboard_focus.h"

#include "ui/theme/contrast.h"
#include "ui/theme/shade.h"
#include "ui/theme/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <algorithm>

namespace theme {

namespace {

// A scrolled area's viewport: what a ring around a control inside it must stay within, so that
// it scrolls with the control and never draws over the area's edges.
bool isViewport(const QWidget* widget) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// What the ring goes around, in the control's own coordinates: a tab bar's current tab, or the
// whole control.
QRect markedArea(const QWidget* target) {
    if (auto* bar = qobject_cast<const QTabBar*>(target); bar && bar->currentIndex() >= 0) return bar->tabRect(bar->currentIndex());
    return target->rect();
}

// The colour met most often on the band of `behind` the ring is drawn on (its outer edge).
QRgb commonOnBand(const QImage& behind) {
    QHash<QRgb, int> counts;
    const QRect all = behind.rect();
    const QRect inner = all.adjusted(kFocusWidth, kFocusWidth, -kFocusWidth, -kFocusWidth);
    for (int y = 0; y < behind.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(behind.constScanLine(y));
        for (int x = 0; x < behind.width(); ++x)
            if (!inner.contains(x, y)) ++counts[row[x] | 0xFF000000u];
    }
    QRgb colour = deck().background;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            colour = it.key();
        }
    return colour;
}

}  // namespace

QRgb focusColourOn(const DeckColors& d, QRgb behind) {
    const QRgb mark = focusColour(d);
    if (contrastRatio(mark, behind) >= kMarkContrast) return mark;
    // On a filled colour (an error notice, a coloured tile) the ink or the page colour, whichever
    // stands out more.
    return contrastRatio(d.ink, behind) >= contrastRatio(d.background, behind) ? d.ink : d.background;
}

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyboard-focus-ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    follow(this, [this] { update(); });
}

void FocusRing::setBehind(QRgb behind) {
    if (behind_ == behind) return;
    behind_ = behind;
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (clear_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(focusColourOn(deck(), behind_)), kFocusWidth));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(kFocusWidth / 2.0, kFocusWidth / 2.0, -kFocusWidth / 2.0, -kFocusWidth / 2.0);
    const double radius = std::min(12.0, ring.height() / 2.0);
    p.drawRoundedRect(ring, radius, radius);
}

KeyboardFocusMark::KeyboardFocusMark(QObject* parent) : QObject(parent) {
    // A theme change repaints every widget: what the ring is drawn on is read again once the
    // widgets have taken the new palette (one read for each step of the change's animation).
    follow(this, [this] {
        if (!ring_ || ring_->isHidden() || replaceQueued_) return;
        replaceQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            replaceQueued_ = false;
            if (ring_ && !ring_->isHidden()) place(true);
        });
    });
}

QWidget* KeyboardFocusMark::marked() const { return ring_ && ring_->isVisible() ? target_.data() : nullptr; }

QWidget* focusShownOn(QWidget* widget) {
    while (widget && widget->parentWidget() && widget->parentWidget()->focusProxy() == widget) widget = widget->parentWidget();
    return widget;
}

bool KeyboardFocusMark::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: keyboardLast_ = true; break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: keyboardLast_ = false; break;
    case QEvent::FocusIn:
        if (auto* widget = qobject_cast<QWidget*>(watched))
            focusIn(focusShownOn(widget), static_cast<QFocusEvent*>(event)->reason());
        break;
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!target_ || focusShownOn(qobject_cast<QWidget*>(watched)) != target_) break;
        // The window or a popup takes the focus for a while and hands it back: the ring comes back
        // with it.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) target_ = nullptr;
        hideRing();
        break;
    }
    // What moves, resizes, shows or hides the control or a widget around it (a scroll moves the
    // scrolled widget). A layout request changes nothing by itself: the geometry it leads to
    // comes as moves and resizes.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange: {
        if (placing_ || !target_ || !ring_ || !ring_->isVisible()) break;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != ring_ && (widget == target_ || widget->isAncestorOf(target_))) place(false);
        break;
    }
    default: break;
    }
    return false;
}

void KeyboardFocusMark::focusIn(QWidget* widget, Qt::FocusReason reason) {
    const bool moved = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    // A screen that gives the focus itself (a page opened, a step of the tour shown) after a key:
    // its first stop, where a keyboard user goes on from. The page's own holder of the shortcuts
    // is no stop and gets no ring.
    const bool given = reason == Qt::OtherFocusReason && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    // A Tab reason after a click is the clicked control handing the focus on (it disabled or hid
    // itself), and a focus given after a click is a page opened by the mouse: no ring, no scroll.
    if ((moved || given) && keyboardLast_) {
        // Tab into a scrolled area scrolls only the area the focus left: the control the focus
        // reached comes into view, its ring too, in every area around it, innermost first.
        for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
            constexpr int margin = kFocusGap + kFocusWidth + 8;
            if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(widget, margin, margin);
        }
        if (target_ != widget) {
            target_ = widget;
            // Arrow keys move a tab bar's current tab: the ring follows it (one connection a bar).
            if (auto* bar = qobject_cast<QTabBar*>(widget)) {
                disconnect(bar, &QTabBar::currentChanged, this, nullptr);
                connect(bar, &QTabBar::currentChanged, this, [this] { place(true); });
            }
        }
        place(true);
        return;
    }
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        if (widget == target_) place(true);
        else hideRing();
        return;
    }
    target_ = nullptr;
    hideRing();
}

void KeyboardFocusMark::place(bool anew) {
    QWidget* target = target_;
    if (!target || !target->isVisible() || target->isWindow()) {
        hideRing();
        return;
    }
    if (placing_) return;
    const int outset = kFocusGap + kFocusWidth;
    const QRect area = markedArea(target).adjusted(-outset, -outset, outset, outset);
    // Inside the nearest widget around the control that has room for the ring, but never past a
    // scrolled area's viewport or the window; where none has room the ring keeps within the
    // widget it is in, over the control's edge.
    QWidget* host = target->parentWidget();
    QRect ring(target->mapTo(host, area.topLeft()), area.size());
    while (!host->rect().contains(ring) && !host->isWindow() && !isViewport(host) && host->parentWidget()) {
        host = host->parentWidget();
        ring = QRect(target->mapTo(host, area.topLeft()), area.size());
    }
    ring &= host->rect();
    // Where it already is (the widgets around it moved together, as a scroll moves them): nothing
    // to do.
    if (!anew && ring_ && !ring_->isHidden() && ring_->parentWidget() == host && ring_->geometry() == ring) return;
    placing_ = true;
    ++placements_;
    if (!ring_) ring_ = new FocusRing(host);
    else if (ring_->parentWidget() != host) ring_->setParent(host);
    ring_->setGeometry(ring);
    ring_->raise();
    // What the ring is drawn on, read from the screen as it shows without the ring.
    if (ring.isValid()) {
        ring_->setClear(true);
        ring_->setBehind(commonOnBand(host->grab(ring).toImage().convertToFormat(QImage::Format_RGB32)));
        ring_->setClear(false);
    }
    ring_->show();
    ring_->update();
    placing_ = false;
}

void KeyboardFocusMark::hideRing() {
    if (ring_) ring_->hide();
}

KeyboardFocusMark* installKeyboardFocusMark(QApplication& app) {
    const QString name = QStringLiteral("keyboard-focus-mark");
    if (auto* mark = app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return static_cast<KeyboardFocusMark*>(mark);
    auto* mark = new KeyboardFocusMark(&app);
    mark->setObjectName(name);
    app.installEventFilter(mark);
    return mark;
}

}  // namespace theme
