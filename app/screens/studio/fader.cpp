/*
 * Lays out one audio bus and shows the state it is given. What the user does goes out through the
 * callbacks in the spec, and the muted state changes only when the owner calls setState(), so the
 * owner has to call it after acting on a mute request.
 */
#include "screens/studio/fader.h"

#include "screens/studio/audio_rules.h"
#include "ui/kit/page_scaffold.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace studio {

// The spec is moved into spec_, so the body reads spec_ throughout; the parameter is left in a
// moved-from state.
Fader::Fader(Meters& meters, Spec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec)) {
    setObjectName(spec_.key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    mute_ = ui::iconButton(spec_.icon, QStringLiteral("Mute"), this, 20);
    mute_->setObjectName(spec_.key + QStringLiteral("-mute"));
    connect(mute_, &QToolButton::clicked, this, [this] {
        // Asks for the opposite of the state last shown: with muted_ false, a click calls
        // onMute(true). muted_ itself waits for setState().
        if (spec_.onMute) spec_.onMute(!muted_);
    });
    row->addWidget(mute_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    label_ = new QLabel(spec_.label, this);
    QFont labelFont = label_->font();
    labelFont.setPixelSize(14);
    labelFont.setWeight(QFont::DemiBold);
    label_->setFont(labelFont);
    texts->addWidget(label_);
    note_ = new QLabel(this);
    note_->setObjectName(spec_.key + QStringLiteral("-note"));
    note_->setProperty("role", QStringLiteral("muted"));
    QFont noteFont = note_->font();
    noteFont.setPixelSize(11);
    note_->setFont(noteFont);
    // Lets the note shrink below the width of its text, so a long note cannot force the whole
    // fader wider.
    note_->setMinimumWidth(20);
    note_->hide();
    texts->addWidget(note_);
    row->addLayout(texts, 1);
    if (spec_.trailing) {
        // From here on the fader owns the trailing control and deletes it.
        spec_.trailing->setParent(this);
        row->addWidget(spec_.trailing);
    }
    column->addLayout(row);
    column->addSpacing(6);
    column->addWidget(makeVuMeter(meters, spec_.level, this));
    // The slider starts at zero and shows the real gain after the first setState().
    gain_ = makeGainSlider(0.0, spec_.max, spec_.onChanged, this);
    column->addWidget(gain_.widget);
}

void Fader::setState(double value, bool muted, const std::optional<QString>& note) {
    const DeckColors& d = theme::deck();
    muted_ = muted;
    const FaderLook look = faderLook(spec_.icon, muted);
    mute_->setText(look.icon);
    mute_->setToolTip(look.tooltip);
    mute_->setAccessibleName(look.tooltip);
    QPalette palette = mute_->palette();
    palette.setColor(QPalette::ButtonText, QColor::fromRgba(look.danger ? d.danger : d.muted));
    mute_->setPalette(palette);
    label_->setProperty("role", look.faintLabel ? QStringLiteral("faint") : QString());
    // A style sheet matches dynamic properties when a widget is polished, so a changed role shows
    // only after unpolishing and polishing again.
    label_->style()->unpolish(label_);
    label_->style()->polish(label_);
    note_->setVisible(note.has_value());
    if (note) {
        // Elides to the width from the last layout, but never to less than 60 px, as the label may
        // not have been laid out yet: a width of 20 gives 60, a width of 180 stays. The tooltip
        // keeps the full note.
        note_->setText(QFontMetrics(note_->font()).elidedText(*note, Qt::ElideRight, std::max(60, note_->width())));
        note_->setToolTip(*note);
    }
    if (gain_.setValue) gain_.setValue(value);
}

}  // namespace studio
