/*
 * Builds the settings page's rows from standard Qt controls and translates between the controls'
 * states and the page's values. Data comes in through setters, which the page calls at each
 * refresh, and goes out through signals when the operator acts. The setters of SliderRow and
 * SwitchRow block the inner control's signals, so showing a stored value is not mistaken for a new
 * choice. Chips go back to their old state after a tap and wait for the page, while segments
 * select themselves at once.
 */
#include "screens/studio/settings_rows.h"

#include "screens/studio/card_widgets.h"
#include "ui/kit/icon.h"
#include "ui/kit/switch.h"
#include "ui/kit/tap_keys.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace settings_page {

namespace {

QColor colour(QRgb rgba) { return QColor::fromRgba(rgba); }

}  // namespace

// QSlider holds whole numbers only, so it runs from 0 to kSteps and valueAt() maps the position
// onto min to max. The value text is left empty here, because the unit and rounding are the page's
// choice.
SliderRow::SliderRow(const QString& english, double min, double max, QWidget* parent)
    : QWidget(parent), min_(min), max_(max) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    auto* name = new QLabel(t(english), this);
    top->addWidget(name, 1);
    value_ = cards::label(QString(), 13, theme::role(&DeckColors::muted), 400, this);
    value_->setObjectName(QStringLiteral("value"));
    top->addWidget(value_);
    column->addLayout(top);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSteps);
    slider_->setAccessibleName(t(english));
    column->addWidget(slider_);
    // Each change of position is reported, by drag or by keyboard, so `moved` can fire many times
    // in one gesture.
    connect(slider_, &QSlider::valueChanged, this, [this](int position) { emit moved(valueAt(position)); });
}

// For a range of 100 to 2000, position 500 gives 100 + 1900 * 500 / 1000 = 1050.
double SliderRow::valueAt(int position) const { return min_ + (max_ - min_) * position / double(kSteps); }

void SliderRow::setValue(double value) {
    // The page stores rounded values and refreshes while the drag goes on; setting them here would
    // pull the handle away from the pointer.
    if (slider_->isSliderDown()) return;
    // std::clamp needs its lower bound first, so the ends are sorted in case a row is built from
    // high to low.
    const double held = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    // Without this, a refresh would emit `moved` and write the value back, shifted to the nearest
    // slider position.
    const QSignalBlocker block(slider_);
    // Equal ends would divide by zero and so show position 0. In 100 to 2000, the value 450 lands
    // at 184.2, hence position 184; valueAt(184) is 449.6, which the page's rounding to 50 turns
    // back into 450.
    slider_->setValue(max_ == min_ ? 0 : int(std::lround((held - min_) / (max_ - min_) * kSteps)));
}

void SliderRow::setValueText(const QString& text) { value_->setText(text); }
QString SliderRow::valueText() const { return value_->text(); }

ChipRow::ChipRow(const QString& english, const QStringList& chips, QWidget* parent, int columns) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    if (!english.isEmpty()) {
        auto* name = cards::label(t(english), 13, theme::role(&DeckColors::muted), 400, this);
        name->setFixedWidth(130);
        name->setWordWrap(true);  // a longer French name takes two lines
        row->addWidget(name);
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // A `columns` of 0 puts all chips on one line. An empty chip list would make this 0 as well,
    // but then the loop that divides by it does not run.
    const int perRow = columns > 0 ? columns : int(chips.size());
    for (int i = 0; i < chips.size(); ++i) {
        auto* chip = new QPushButton(ui::actionText(chips[i]), this);
        chip->setProperty("kind", QStringLiteral("segment"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setObjectName(QStringLiteral("chip-%1").arg(i));
        // The handler keeps its own copy of the caller's text, so `chosen` reports the string from
        // the list and not the button's processed label.
        const QString text = chips[i];
        connect(chip, &QPushButton::clicked, this, [this, chip, text] {
            // Qt has already flipped the checkable button when clicked() arrives; flipping it back
            // keeps the old choice lit until setSelected() runs. setChecked() does not emit
            // clicked(), so this does not recurse.
            chip->setChecked(!chip->isChecked());  // the page shows the stored choice
            emit chosen(text);
        });
        // With three columns, chip 4 goes to row 1, column 1.
        grid->addWidget(chip, i / perRow, i % perRow);
        chips_.append(chip);
    }
    row->addLayout(grid);
    row->addStretch(1);
}

void ChipRow::setSelected(const QString& text) {
    for (QPushButton* chip : chips_) chip->setChecked(chip->text() == text);
}

void ChipRow::setChipsEnabled(bool enabled) {
    for (QPushButton* chip : chips_) chip->setEnabled(enabled);
}

NumField::NumField(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* name = new QLabel(label, this);
    name->setProperty("role", QStringLiteral("fieldLabel"));
    column->addWidget(name);
    edit_ = new QLineEdit(this);
    edit_->setAccessibleName(label);
    // Only a hint for on-screen keyboards; other text can still be typed, so whoever receives
    // `confirmed` must parse it.
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(edit_);
    connect(edit_, &QLineEdit::returnPressed, this, [this] { emit confirmed(edit_->text()); });
}

void NumField::setValue(int value) {
    // Both conditions are needed: a field that merely has focus still follows the settings, while
    // one with an unfinished edit keeps it.
    if (edit_->hasFocus() && edit_->isModified()) return;
    edit_->setText(QString::number(value));
    edit_->setModified(false);
}

SwitchRow::SwitchRow(const QString& english, const QString& subtitleEnglish, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(t(english), this));
    subtitle_ = cards::label(QString(), 12.5, theme::role(&DeckColors::muted), 400, this);
    subtitle_->setWordWrap(true);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    switch_ = new Switch(this);
    switch_->setAccessibleName(t(english));
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // Goes through the setter so that an empty subtitle is hidden from the start, not only after a
    // later change.
    setSubtitle(subtitleEnglish);
    connect(switch_, &Switch::toggled, this, &SwitchRow::toggled);
}

void SwitchRow::setChecked(bool on) {
    // Keeps a refresh from emitting `toggled`, which the page would take for the operator's choice
    // and store again.
    const QSignalBlocker block(switch_);
    switch_->setChecked(on);
}

void SwitchRow::setSubtitle(const QString& english) {
    subtitle_->setText(english.isEmpty() ? QString() : t(english));
    subtitle_->setVisible(!english.isEmpty());
}

// Title and subtitle are shown as given, so the caller looks them up first, unlike the English
// texts passed to SwitchRow.
NavRow::NavRow(const QString& icon, const QString& title, const QString& subtitle, bool chevron, QWidget* parent)
    : QWidget(parent), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(14);
    iconLabel_ = ui::iconLabel(icon, 22, theme::role(&DeckColors::muted), this);
    row->addWidget(iconLabel_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(title, this);
    subtitle_ = cards::label(subtitle, 12.5, theme::role(&DeckColors::muted), 400, this);
    subtitle_->setWordWrap(true);
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    if (chevron) row->addWidget(ui::iconLabel(QStringLiteral("chevron_right"), 20, theme::role(&DeckColors::faint), this));
    // Registered after the labels exist, because recolour() uses both the title and the icon.
    theme::follow(this, [this] { recolour(); });
}

void NavRow::setTitle(const QString& text) { title_->setText(text); }

void NavRow::setSubtitle(const QString& text) {
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
}

QString NavRow::subtitle() const { return subtitle_->text(); }

void NavRow::setDanger(bool danger) {
    danger_ = danger;
    recolour();
}

// Disabled outranks danger: a disabled sign-out row is faint, not red. The title's style sheet
// holds a fixed colour, so this must run again whenever the theme, the danger flag or the enabled
// state changes.
void NavRow::recolour() {
    const DeckColors& d = theme::deck();
    const QRgb c = !isEnabled() ? d.faint : danger_ ? d.danger : d.ink;
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(colour(c).name()));
    ui::setIconShade(iconLabel_, theme::role(danger_ && isEnabled() ? &DeckColors::danger : &DeckColors::muted));
}

void NavRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt also sends this event when a parent is enabled or disabled, so the colours follow that
    // too.
    if (event->type() == QEvent::EnabledChange) recolour();
}

void NavRow::mouseReleaseEvent(QMouseEvent* event) {
    // The tap counts on release and inside the row, so the operator can cancel by moving off
    // before letting go.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
}

void NavRow::keyPressEvent(QKeyEvent* event) {
    // Keys that tapOnKey() does not take go on to QWidget, so the parents still get to see them.
    if (ui::tapOnKey(event, [this] {
            if (isEnabled()) emit clicked();
        }))
        return;
    QWidget::keyPressEvent(event);
}

Segmented::Segmented(const QStringList& english, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < english.size(); ++i) {
        auto* b = new QPushButton(ui::actionText(t(english[i])), this);
        b->setProperty("kind", QStringLiteral("segment"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setObjectName(QStringLiteral("segment-%1").arg(i));
        connect(b, &QPushButton::clicked, this, [this, i] {
            // Selecting before reporting also undoes Qt's own toggle, which would switch off a
            // segment that is tapped while already selected.
            setSelected(i);
            emit chosen(i);
        });
        row->addWidget(b);
        segments_.append(b);
    }
}

void Segmented::setSelected(int index) {
    // At most one segment ends up checked; an index outside the list, such as -1, clears them all.
    for (int i = 0; i < segments_.size(); ++i) segments_[i]->setChecked(i == index);
}

int Segmented::selected() const {
    for (int i = 0; i < segments_.size(); ++i)
        if (segments_[i]->isChecked()) return i;
    return -1;
}

QWidget* labelled(const QString& english, QWidget* control, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 6, 0, 6);
    row->addWidget(new QLabel(t(english), w), 1);
    // The control may be created without a parent; from here on the row owns it and deletes it.
    control->setParent(w);
    row->addWidget(control);
    return w;
}

}  // namespace settings_page
