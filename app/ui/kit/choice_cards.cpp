/*
 * Shows a row of cards, one for each item, and reports a tap by emitting that item's value. The
 * constructor builds the cards in item order, and setSelected() relies on the shared index to
 * match them again. Each card paints itself from a number between 0 and 1 that an animation moves,
 * so a change of selection fades. The row measures all labels on every resize and gives the cards
 * one common height.
 */
#include "ui/kit/choice_cards.h"

#include "ui/kit/icon.h"
#include "ui/kit/tap_keys.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// One card; `selectedness` runs 0..1 over 160 ms (ease-out) when its state changes.
class ChoiceCard : public QAbstractButton {
public:
    // The look starts at its final value, so the first display shows no fade.
    ChoiceCard(const ChoiceCardItem& item, bool selected, QWidget* parent)
        : QAbstractButton(parent), icon_(item.icon), label_(t(item.label)), selectedness_(selected ? 1 : 0) {
        setText(label_);
        setAccessibleName(label_);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        animation_.setDuration(160);
        animation_.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            selectedness_ = v.toDouble();
            update();
        });
    }

    // Fades from the value now on screen, so a change of mind halfway, say at 0.4, turns back from
    // 0.4 without a jump.
    void setSelectedLook(bool selected) {
        const double target = selected ? 1 : 0;
        // Equal values alone do not mean there is nothing to do: a fade to 1 that has just started
        // may still stand at 0, and a request for 0 must stop it.
        if (selectedness_ == target && animation_.state() != QAbstractAnimation::Running) return;
        animation_.stop();
        animation_.setStartValue(selectedness_);
        animation_.setEndValue(target);
        animation_.start();
    }

    QSize sizeHint() const override { return {110, heightFor(110)}; }

    // As high as the label needs at `width`: a label too long for one line takes two or more.
    int heightFor(int width) const {
        // A one-line label 15 px high needs 26 + 15 + 23 = 64, the minimum; two such lines need
        // 79.
        return std::max(64, kIconBlock + labelHeight(width) + kMargins);
    }

protected:
    // Space, Return and Enter pick the card (a button takes Space only).
    void keyPressEvent(QKeyEvent* event) override {
        if (!ui::tapOnKey(event, [this] { click(); })) QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        const DeckColors& d = theme::deck();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 4 px left free at the bottom hold the shadow, which is the same box moved down by 3.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -4);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        // Unselected look underneath, the selected look faded in on top.
        p.fillPath(path, withOpacity(d.raised, 0.7));
        p.setPen(QPen(QColor::fromRgba(d.line), 1));
        p.drawPath(path);
        if (selectedness_ > 0) {
            p.setOpacity(selectedness_);
            QPainterPath shadow;
            shadow.addRoundedRect(box.translated(0, 3), 12, 12);
            p.fillPath(shadow, withOpacity(d.accent, 0.35 * 0.5));
            p.fillPath(path, d.brandGradient(box));
            p.setOpacity(1);
        }
        // The ink does not blend with the fill; it switches once the fade is halfway.
        const QColor fg = selectedness_ >= 0.5 ? QColor::fromRgba(d.onAccent) : QColor::fromRgba(d.muted);
        p.setPen(fg);
        p.setFont(ui::iconFont(19));
        // The icon and the label below it, centred together.
        const int text = labelHeight(width());
        // In a card 64 high the box centre is 30.5, taken as 30. With a 15 px label the content
        // starts at 30 - (26 + 15) / 2 = 10.
        const int top = int(box.center().y()) - (kIconBlock + text) / 2;
        p.drawText(QRect(0, top, width(), 21), Qt::AlignCenter, icon_);
        p.setFont(labelFont());
        p.drawText(QRect(kLabelPad, top + kIconBlock, width() - 2 * kLabelPad, text),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label_);
        if (hasFocus()) {
            p.setPen(QPen(QColor::fromRgba(d.accent), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }

private:
    static constexpr int kIconBlock = 21 + 5;  // the icon's line and the gap under it
    static constexpr int kLabelPad = 4;
    static constexpr int kMargins = 23;        // above and below the content, and the shadow's room

    QFont labelFont() const {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
        return f;
    }
    int labelHeight(int width) const {
        const QFontMetrics fm(labelFont());
        // The great height leaves the wrapped text unlimited downwards, and the width is kept at 1
        // or more for cards narrower than the padding. The flags and font must match those used in
        // painting, or the measured height would not fit the drawn label.
        const QRect room(0, 0, std::max(1, width - 2 * kLabelPad), 10000);
        return fm.boundingRect(room, Qt::AlignHCenter | Qt::TextWordWrap, label_).height();
    }

    QString icon_;
    QString label_;
    double selectedness_;
    QVariantAnimation animation_;
};

}  // namespace

ChoiceCards::ChoiceCards(QList<ChoiceCardItem> items, QVariant selected, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), selected_(std::move(selected)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const ChoiceCardItem& item : items_) {
        auto* card = new ChoiceCard(item, item.value == selected_, this);
        row->addWidget(card, 1);
        cards_.append(card);
        const QVariant value = item.value;
        // A click only reports the value. The look and selected() stay as they are until
        // setSelected() is called.
        connect(card, &QAbstractButton::clicked, this, [this, value] { emit changed(value); });
    }
}

void ChoiceCards::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cards share the row equally; all take the height the longest label needs at that width.
    if (cards_.isEmpty()) return;
    // With three cards in 350 px the two gaps take 20, which leaves (350 - 20) / 3 = 110 for each.
    const int gaps = layout()->spacing() * int(cards_.size() - 1);
    const int each = (width() - gaps) / int(cards_.size());
    int high = 0;
    for (QWidget* card : cards_) high = std::max(high, static_cast<ChoiceCard*>(card)->heightFor(each));
    // Only a real change is applied, because setting a fixed height makes the layout run again,
    // and this code itself runs during a resize.
    for (QWidget* card : cards_)
        if (card->minimumHeight() != high || card->maximumHeight() != high) card->setFixedHeight(high);
}

// Does not emit changed(), so an owner may call it from its handler of that signal without a loop.
// A value that no item has leaves every card unselected.
void ChoiceCards::setSelected(const QVariant& value) {
    selected_ = value;
    for (int i = 0; i < cards_.size(); ++i) static_cast<ChoiceCard*>(cards_[i])->setSelectedLook(items_[i].value == value);
}

// An index out of range gives a null pointer.
QWidget* ChoiceCards::card(int index) const { return cards_.value(index); }
