/*
 * Lays out the kit's controls on one page in fixed states, so that a picture shows how they look
 * side by side. Two columns are filled with cards, with row() placing small controls next to each
 * other, and are then hung in a grid on the page. Controls start without a parent and get one from
 * the layout that takes them, so the page ends up owning them and the caller owns the page. Accent
 * colours are read from the theme while the page is built, so a page for another theme has to be
 * built anew.
 */
#include "tests/app/screens/kit_sampler.h"

#include "models/channel.h"
#include "services/playout/playlist.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/channel_avatar.h"
#include "ui/kit/choice_cards.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/formats.h"
#include "ui/kit/pill.h"
#include "ui/kit/repeat_button.h"
#include "ui/kit/section_title.h"
#include "ui/kit/source_header.h"
#include "ui/kit/spinner.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The layout is installed on the new widget, so adding an item also makes it a child of that
// widget, whatever parent it had before.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> items) {
    auto* w = new QWidget(parent);
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(10);
    for (QWidget* item : items) r->addWidget(item);
    // Takes up the spare width, so the items stay together at the left.
    r->addStretch(1);
    return w;
}

}  // namespace

QWidget* makeKitSampler() {
    const DeckColors& d = theme::deck();
    auto* page = new QWidget;
    // Set before the page is first shown: a style rule that matches on a dynamic property is not
    // evaluated again by itself when the property changes later.
    page->setProperty("role", QStringLiteral("page"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);

    // Left column: status and choices.
    auto* left = new QVBoxLayout;
    left->addWidget(new SectionTitle(QStringLiteral("Sources"), new Pill(QStringLiteral("3"))));
    auto* card = new DeckCard;
    auto* onAir = new Pill(t("ON AIR"));
    onAir->setBackground(d.live);
    onAir->setForeground(0xFFFFFFFF);
    onAir->setDot(true);
    auto* preview = new Pill(t("Preview"));
    // The background is the text's own colour at 15 percent opacity, so the card shows through and
    // the label stays readable.
    preview->setBackground(withOpacity(d.ok, 0.15).rgba());
    preview->setForeground(d.ok);
    auto* warn = new Pill(t("Network slow"));
    warn->setIcon(QStringLiteral("wifi"));
    warn->setForeground(d.warn);
    card->body()->addWidget(row(card, {onAir, preview, warn, new Pill(t("Off air"))}));
    card->body()->addWidget(new SourceHeader(QStringLiteral("videocam"), t("Camera"),
                                             QStringLiteral("1920×1080 · 30 fps · ") + ui::fmtKbps(4500),
                                             new Switch, d.info));
    auto* playlist = new Playlist(QStringLiteral("p"), QStringLiteral("Evening"), RepeatMode::all);
    // No layout takes a playlist over, so it is made a child of the page and is deleted with it.
    playlist->setParent(page);
    // 754.2 seconds is 12 minutes 34 and a fraction, and 73400320 bytes is exactly 70 × 1024 ×
    // 1024.
    card->body()->addWidget(new SourceHeader(QStringLiteral("movie"), t("Video file"),
                                             ui::fmtDuration(754.2) + QStringLiteral(" · ") + ui::fmtBytes(73400320),
                                             new RepeatButton(playlist), d.accent2));
    left->addWidget(card);
    left->addWidget(new SectionTitle(QStringLiteral("Add a source")));
    // The last argument names the second entry by its key, not by its label.
    auto* choices = new ChoiceCards({{QStringLiteral("camera"), QStringLiteral("videocam"), QStringLiteral("Camera")},
                                     {QStringLiteral("screen"), QStringLiteral("desktop_windows"), QStringLiteral("Screen")},
                                     {QStringLiteral("image"), QStringLiteral("image"), QStringLiteral("Image")}},
                                    QStringLiteral("screen"));
    left->addWidget(choices);
    left->addWidget(new SectionTitle(QStringLiteral("Audio")));
    auto* audio = new DeckCard;
    auto* slider = new QSlider(Qt::Horizontal);
    // A QSlider runs from 0 to 99 unless told otherwise, so the handle stands about two thirds
    // along.
    slider->setValue(65);
    auto* mic = new Switch;
    mic->setChecked(true);
    auto* micLabel = new QLabel(t("Microphone"));
    auto* gateLabel = new QLabel(t("Noise gate"));
    audio->body()->addWidget(row(audio, {mic, micLabel, new Switch, gateLabel}));
    audio->body()->addWidget(slider);
    auto* progress = new QProgressBar;
    progress->setValue(40);
    progress->setTextVisible(false);
    audio->body()->addWidget(progress);
    left->addWidget(audio);
    left->addStretch(1);

    // Right column: buttons, inputs, badges, brand.
    auto* right = new QVBoxLayout;
    right->addWidget(new SectionTitle(QStringLiteral("Account")));
    auto* form = new DeckCard;
    auto* label = new QLabel(t("E-mail or username"));
    label->setProperty("role", QStringLiteral("fieldLabel"));
    form->body()->addWidget(label);
    form->body()->addWidget(new QLineEdit(QStringLiteral("operator@example.org")));
    // Left empty, because a placeholder is drawn only while a field has no text.
    auto* empty = new QLineEdit;
    empty->setPlaceholderText(t("Password"));
    form->body()->addWidget(empty);
    auto* disabled = new QPushButton(t("Go live"));
    disabled->setEnabled(false);
    auto* outlined = new QPushButton(t("Cancel"));
    outlined->setProperty("kind", QStringLiteral("outlined"));
    auto* text = new QPushButton(t("Retry"));
    text->setProperty("kind", QStringLiteral("text"));
    form->body()->addWidget(row(form, {new QPushButton(t("Sign in")), disabled, outlined, text}));
    right->addWidget(form);
    // The three names are awkward on purpose of display: padded with repeated spaces, beginning
    // with an accented letter, and made of spaces alone, which leaves no visible character to draw
    // from.
    Channel a;
    a.name = QStringLiteral("  my   tv  channel ");
    Channel b;
    b.name = QStringLiteral("Évasion");
    Channel c;
    c.name = QStringLiteral("   ");
    right->addWidget(row(page, {new ChannelAvatar(a, 48), new ChannelAvatar(b, 48), new ChannelAvatar(c, 48), new Spinner(32)}));
    right->addWidget(new BrandMark(34, true), 0, Qt::AlignHCenter);
    // The footer sits under the brand mark: the bottom of the page is where notices appear.
    right->addWidget(new PoweredByCorvane);
    // Pushes the column's content to the top, so both columns begin level although their heights
    // differ.
    right->addStretch(1);

    // The grid belongs to the page, so adding the columns to it is what gives the widgets
    // collected in them their parent.
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    // Spare width is shared three to two: of 1000 pixels the left column gets about 600, unless a
    // minimum width asks for more.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    return page;
}
