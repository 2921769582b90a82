/*
 * Builds the media deck card and keeps it in step with the engine, the active playlist and the
 * settings. Clicks go to those services, and their change signals lead back to refresh, which
 * takes one snapshot and lets the model functions turn it into texts, visibility and enabled
 * flags. Meter changes take a shorter path that updates only the ducked pill. Each of the three
 * services may be null; its part of the snapshot then keeps the defaults. The header and the
 * repeat button are replaced during the card's life, while the other widgets are built once.
 */
#include "screens/studio/media_deck_card.h"

#include "screens/media/media_picker.h"
#include "screens/page_links.h"
#include "screens/studio/card_widgets.h"
#include "services/engine/engine.h"
#include "services/playout/import_result.h"
#include "services/playout/playlist_library.h"
#include "services/store/settings.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/pill.h"
#include "ui/kit/repeat_button.h"
#include "ui/kit/section_title.h"
#include "ui/kit/source_header.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour_keys.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace studio {

// The picker is created on the first call and handed out by reference, so assigning to the result
// replaces it for every later import in the process.
MediaPicker& mediaPicker() {
    static MediaPicker picker = [](QWidget* context) { return media_screen::pickMedia(context); };
    return picker;
}

namespace {

QToolButton* transportButton(const QString& icon, int pixelSize, const QString& name, QWidget* parent) {
    QToolButton* b = ui::iconButton(icon, name, parent, pixelSize);
    b->setObjectName(name);
    return b;
}

}  // namespace

MediaDeckCard::MediaDeckCard(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("mediaDeckCard"));
    attachTourKey(this, TourKey::media);
    const DeckColors& d = theme::deck();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(2);
    library_ = cards::textButton(QStringLiteral("perm_media"), t("Library"), actions);
    library_->setObjectName(QStringLiteral("deck-library"));
    media_ = cards::textButton(QStringLiteral("playlist_play"), t("Media"), actions);
    media_->setObjectName(QStringLiteral("deck-media"));
    actionRow->addWidget(library_);
    actionRow->addWidget(media_);
    column->addWidget(new SectionTitle(QStringLiteral("Media deck"), actions, this));
    connect(library_, &QPushButton::clicked, this, [this] { pages::openMediaLibrary(services_, this); });
    connect(media_, &QPushButton::clicked, this, [this] { pages::openMedia(services_, this); });

    card_ = new DeckCard(this, 16);
    column->addWidget(card_);
    // Applies to the tool buttons inside the card. The play button has its own sheet below, with
    // its own disabled rule, because it also carries a filled background.
    card_->setStyleSheet(QStringLiteral("QToolButton:disabled { color: %1; }").arg(QColor::fromRgba(d.faint).name()));
    QVBoxLayout* body = card_->body();
    body->setSpacing(0);

    // A fixed place at the top of the card: refresh can delete the header and add a new one
    // without disturbing the order of the rows below.
    headerSlot_ = new QVBoxLayout;
    headerSlot_->setContentsMargins(0, 0, 0, 0);
    body->addLayout(headerSlot_);
    // Starts without a parent because the header that will hold it does not exist yet; the refresh
    // at the end of the constructor passes it to the first one.
    ducked_ = new Pill(t("DUCKED"));
    ducked_->setObjectName(QStringLiteral("deck-ducked"));
    ducked_->setForeground(d.warn);
    ducked_->setBackground(withOpacity(d.warn, 0.14).rgba());
    body->addSpacing(8);

    sliderBlock_ = new QWidget(card_);
    auto* sliderColumn = new QVBoxLayout(sliderBlock_);
    sliderColumn->setContentsMargins(0, 0, 0, 0);
    sliderColumn->setSpacing(2);
    slider_ = new QSlider(Qt::Horizontal, sliderBlock_);
    slider_->setObjectName(QStringLiteral("deck-position"));
    // The slider counts thousandths of the item, not seconds, so its range stays the same whatever
    // the duration.
    slider_->setRange(0, 1000);
    sliderColumn->addWidget(slider_);
    auto* times = new QHBoxLayout;
    times->setContentsMargins(8, 0, 8, 0);
    elapsed_ = cards::label(QString(), 12, theme::role(&DeckColors::muted), 400, sliderBlock_);
    remaining_ = cards::label(QString(), 12, theme::role(&DeckColors::muted), 400, sliderBlock_);
    times->addWidget(elapsed_);
    times->addStretch(1);
    times->addWidget(remaining_);
    sliderColumn->addLayout(times);
    body->addWidget(sliderBlock_);
    // sliderMoved comes only from the user dragging the handle, so the positions written by
    // refresh never cause a seek. The end is read anew on each move: at 250 on a 200 second clip
    // the seek goes to 200 * 250 / 1000 = 50 seconds.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        if (!services_.engine) return;
        const double end = deckSlider(snapshot()).end;
        services_.engine->seek(end * value / 1000.0);
    });

    auto* transport = new QHBoxLayout;
    transport->setSpacing(0);
    transport->addStretch(1);
    previous_ = transportButton(QStringLiteral("skip_previous"), 30, QStringLiteral("deck-previous"), card_);
    previous_->setToolTip(t("Previous"));
    play_ = transportButton(QStringLiteral("play_arrow"), 30, QStringLiteral("deck-play"), card_);
    play_->setFixedSize(56, 56);
    play_->setToolTip(t("Play"));
    play_->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 28px; }"
                                        "QToolButton:disabled { background: %3; color: %4; }")
                             .arg(QColor::fromRgba(d.ink).name(), QColor::fromRgba(d.background).name(),
                                  QColor::fromRgba(d.raised).name(), QColor::fromRgba(d.faint).name()));
    next_ = transportButton(QStringLiteral("skip_next"), 30, QStringLiteral("deck-next"), card_);
    next_->setToolTip(t("Next"));
    stop_ = transportButton(QStringLiteral("stop"), 26, QStringLiteral("deck-stop"), card_);
    stop_->setToolTip(t("Stop"));
    transport->addWidget(previous_);
    transport->addSpacing(6);
    transport->addWidget(play_);
    transport->addSpacing(6);
    transport->addWidget(next_);
    transport->addSpacing(10);
    transport->addWidget(stop_);
    transport->addStretch(1);
    body->addLayout(transport);
    connect(previous_, &QToolButton::clicked, this, [this] { if (services_.engine) services_.engine->previous(); });
    connect(next_, &QToolButton::clicked, this, [this] { if (services_.engine) services_.engine->next(); });
    connect(stop_, &QToolButton::clicked, this, [this] { if (services_.engine) services_.engine->stop(); });
    connect(play_, &QToolButton::clicked, this, &MediaDeckCard::togglePlay);

    nextLine_ = cards::label(QString(), 12, theme::roleText(&DeckColors::faint), 400, card_);
    nextLine_->setObjectName(QStringLiteral("deck-next-line"));
    nextLine_->setAlignment(Qt::AlignCenter);
    body->addWidget(nextLine_);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(4);
    shuffle_ = ui::iconButton(QStringLiteral("shuffle"), t("Shuffle"), card_, 22);
    shuffle_->setObjectName(QStringLiteral("deck-shuffle"));
    // playlist_ is whatever followPlaylist last stored, and it turns null by itself if that
    // playlist is destroyed, hence the test on each click.
    connect(shuffle_, &QToolButton::clicked, this, [this] {
        if (playlist_) playlist_->setShuffle(!playlist_->shuffle());
    });
    modes->addWidget(shuffle_);
    repeatSlot_ = new QWidget(card_);
    auto* repeatLayout = new QHBoxLayout(repeatSlot_);
    repeatLayout->setContentsMargins(0, 0, 0, 0);
    modes->addWidget(repeatSlot_);
    modes->addStretch(1);
    modes->addWidget(cards::label(QStringLiteral("24/7"), 12.5, theme::role(&DeckColors::muted), 400, card_));
    always_ = new Switch(card_);
    always_->setObjectName(QStringLiteral("deck-247"));
    always_->setAccessibleName(QStringLiteral("24/7"));
    // Only the setting is written here. The settings' change signal then runs refresh, which sets
    // the switch from the stored value.
    connect(always_, &Switch::toggled, this, [this](bool on) {
        if (services_.settings) services_.settings->update([on](AppSettings& s) { s.schedPlayout = on; });
    });
    modes->addWidget(always_);
    body->addLayout(modes);
    body->addSpacing(8);

    add_ = cards::outlinedButton(QStringLiteral("add"), t("Add clips & stills"), card_);
    add_->setObjectName(QStringLiteral("deck-add"));
    connect(add_, &QPushButton::clicked, this, &MediaDeckCard::importMedia);
    body->addWidget(add_);

    if (services_.engine) {
        connect(services_.engine, &Engine::changed, this, &MediaDeckCard::refresh);
        // Meter changes update the pill alone, without reworking the texts, the slider and the
        // buttons each time.
        connect(&services_.engine->meters(), &Meters::changed, this, &MediaDeckCard::refreshDucked);
    }
    if (services_.playlists) connect(services_.playlists, &PlaylistLibrary::changed, this, &MediaDeckCard::refresh);
    if (services_.settings) connect(services_.settings, &AppSettings::changed, this, &MediaDeckCard::refresh);
    // Has to come last, since refresh writes to nearly all the widgets created above.
    refresh();
}

// Gathers the state that the model functions decide from. The current item, position and duration
// come from the engine, while the next item, the name and the item count come from the active
// playlist. Without an engine the result describes a stopped deck with no source.
DeckSnapshot MediaDeckCard::snapshot() const {
    DeckSnapshot s;
    if (services_.engine) {
        const Engine& e = *services_.engine;
        s.current = e.currentItem();
        s.state = e.deckState();
        s.position = e.position();
        s.duration = e.duration();
        s.hasDeckSource = e.deckSlot().has_value();
        s.duck = services_.engine->meters().duck;
    }
    if (services_.playlists) {
        if (const PlaylistPtr p = services_.playlists->active()) {
            s.playlistItems = int(p->items().size());
            s.playlistName = p->name();
            s.next = p->next();
        }
    }
    if (services_.settings) s.schedPlayout = services_.settings->schedPlayout;
    return s;
}

// Points the shuffle and repeat controls at the active playlist. The repeat button is given its
// playlist when it is constructed, so a change of playlist means a new button.
void MediaDeckCard::followPlaylist() {
    Playlist* active = services_.playlists ? services_.playlists->active().get() : nullptr;
    // The test on repeat_ matters on the first call: with no active playlist both pointers are
    // null and equal, and without it the button would never be created.
    if (active == playlist_.data() && repeat_) return;
    playlist_ = active;
    delete repeat_;
    repeat_ = new RepeatButton(active, repeatSlot_);
    repeat_->setObjectName(QStringLiteral("deck-repeat"));
    repeatSlot_->layout()->addWidget(repeat_);
}

void MediaDeckCard::refresh() {
    followPlaylist();
    const DeckColors& d = theme::deck();
    const DeckSnapshot s = snapshot();

    const DeckHeader h = deckHeader(s);
    // The line break keeps title and subtitle apart in the key, so moving words from one to the
    // other still counts as a change. The header is rebuilt only when the key differs or no header
    // exists yet.
    const QString headerKey = h.title + QLatin1Char('\n') + h.subtitle;
    if (headerKey != headerShown_ || !header_) {
        headerShown_ = headerKey;
        // The pill must leave the old header first, because deleting a widget deletes its children
        // and ducked_ is used again in the new header.
        ducked_->setParent(nullptr);
        delete header_;
        header_ = new SourceHeader(QStringLiteral("play_circle"), h.title, h.subtitle, ducked_, d.accent2, card_);
        header_->setObjectName(QStringLiteral("deck-header"));
        headerSlot_->addWidget(header_);
    }
    // Runs after the header is in place: changing a widget's parent hides it, so its visibility
    // has to be set again, and showing it while it had no parent would open it as a separate
    // window.
    refreshDucked();

    const DeckSlider sl = deckSlider(s);
    sliderBlock_->setVisible(sl.shown);
    slider_->setEnabled(sl.enabled);
    // While the user holds the handle it is left alone, otherwise each engine change would pull it
    // back to the playing position. In other cases 50 of 200 seconds becomes lround(0.25 * 1000) =
    // 250.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker block(slider_);
        slider_->setValue(sl.end > 0 ? int(std::lround(sl.value / sl.end * 1000.0)) : 0);
    }
    elapsed_->setText(sl.elapsed);
    remaining_->setText(sl.remaining);

    const DeckTransport tr = deckTransport(s);
    previous_->setEnabled(tr.previous);
    next_->setEnabled(tr.next);
    play_->setEnabled(tr.play);
    stop_->setEnabled(tr.stop);
    // The button's icon is the icon name set as its text, so switching between play and pause is a
    // text change.
    play_->setText(tr.playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
    play_->setToolTip(tr.playing ? t("Pause") : t("Play"));
    play_->setAccessibleName(play_->toolTip());

    const QString next = nextLine(s);
    // Shortens the title to the card's width less 40 pixels, but never below 100: a card 400 wide
    // allows 360, and one 120 wide allows 100 instead of 80.
    nextLine_->setText(nextLine_->fontMetrics().elidedText(next, Qt::ElideRight, qMax(100, card_->width() - 40)));
    nextLine_->setVisible(!next.isEmpty());

    const bool shuffling = playlist_ && playlist_->shuffle();
    shuffle_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(shuffling ? d.accentText : d.faint).name()));
    {
        // Keeps this write from reaching the toggled handler, which would store the setting again
        // in the middle of a refresh.
        const QSignalBlocker block(always_);
        always_->setChecked(s.schedPlayout);
    }
    if (window()) library_->setVisible(window()->width() >= kLibraryMinWindowWidth);
}

// Takes its own snapshot because it also runs on meter changes, between full refreshes.
void MediaDeckCard::refreshDucked() {
    if (ducked_) ducked_->setVisible(showsDucked(snapshot()));
}

// Pauses a playing deck; in any other state it asks the engine to play the playlist's current
// item, or passes null when there is no active playlist. The button's look is not touched here but
// follows from the engine's state in refresh.
void MediaDeckCard::togglePlay() {
    if (!services_.engine) return;
    Engine& engine = *services_.engine;
    if (engine.deckState() == DeckState::playing) {
        engine.pause();
        return;
    }
    const PlaylistPtr playlist = services_.playlists ? services_.playlists->active() : nullptr;
    QPointer<MediaDeckCard> self(this);
    // The result holds an error text only on failure. With the card as context the continuation is
    // dropped once the card is gone, and self guards the notice as well.
    engine.play(playlist ? playlist->current() : nullptr).then(this, [self](const std::optional<QString>& error) {
        if (self && error) ui::showSnack(self, *error, true);
    });
}

// Works in two waits, first for the picked paths and then for the import. The card may be
// destroyed during either, so self is tested after each one.
void MediaDeckCard::importMedia() {
    if (!services_.engine) return;
    QPointer<MediaDeckCard> self(this);
    mediaPicker()(this).then(this, [self](const QStringList& paths) {
        // An empty list means nothing was picked, which ends the import without a notice.
        if (!self || paths.isEmpty() || !self->services_.engine) return;
        self->services_.engine->importFiles(paths).then(self.data(), [self](const ImportResult& result) {
            if (!self) return;
            const ImportNotice notice = importNotice(result);
            ui::showSnack(self, notice.text, notice.error);
        });
    });
}

// Watches the window rather than the card, since the rule for the library button depends on the
// window's width: it shows at 1100 and hides at 1099. The event is passed on, so the window still
// handles its own resize.
bool MediaDeckCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize)
        library_->setVisible(window()->width() >= kLibraryMinWindowWidth);
    return QWidget::eventFilter(watched, event);
}

void MediaDeckCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The filter is installed on show because the card may be placed in its window only after
    // construction. Installing it again on a later show does not make it run twice. A card that is
    // its own window gets no filter.
    if (window() && window() != this) window()->installEventFilter(this);
    library_->setVisible(window() && window()->width() >= kLibraryMinWindowWidth);
}

}  // namespace studio
