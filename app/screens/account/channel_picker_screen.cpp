/*
 * Shows the session's channels as tiles to choose from, followed by buttons for the manual
 * destination and for signing in or out. A change signal from the session or the engine leads to
 * refresh(), which compares a text signature of the content with the last one and leaves the list
 * alone when they match; otherwise rebuild() makes every tile again. A tap is checked against the
 * running broadcast, then saved through the session, and a pushed page closes itself afterwards.
 */
#include "screens/account/channel_picker_screen.h"

#include "screens/account/account_nav.h"
#include "screens/account/account_ui.h"
#include "screens/account/channel_picker_model.h"
#include "screens/account/login_screen.h"
#include "screens/page_links.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/channel_avatar.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/discard.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/pill.h"
#include "ui/kit/spinner.h"
#include "ui/shell/navigator.h"
#include "ui/text/message_text.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using account_ui::label;
using channel_picker::PillFace;

namespace {

QRgb toneColour(PillFace::Tone tone) {
    const DeckColors& d = theme::deck();
    switch (tone) {
    case PillFace::Tone::live: return d.live;
    case PillFace::Tone::ok: return d.ok;
    case PillFace::Tone::warn: return d.warn;
    case PillFace::Tone::danger: return d.danger;
    // Leaves the switch for the muted colour below, which also serves as the fallback.
    case PillFace::Tone::plain: break;
    }
    return d.muted;
}

Pill* makePill(const PillFace& face, QWidget* parent) {
    auto* pill = new Pill(face.text, parent);
    if (!face.icon.isEmpty()) pill->setIcon(face.icon);
    pill->setDot(face.dot);
    // A plain pill keeps the colours Pill starts with; the other tones use their colour for the
    // text and the same colour at 14 % behind it.
    if (face.tone != PillFace::Tone::plain) {
        pill->setForeground(toneColour(face.tone));
        pill->setBackground(withOpacity(toneColour(face.tone), 0.14).rgba());
    }
    return pill;
}

// Without an engine there is no broadcast, so the picker behaves as it does when idle.
BroadcastState broadcastStateOf(const AppServices& services) {
    return services.engine ? services.engine->state() : BroadcastState::idle;
}

}  // namespace

ChannelPickerScreen::ChannelPickerScreen(AppServices& services, bool pushed, QWidget* parent)
    : PageScaffold(t("Choose a channel"), parent, true, 560), services_(services), pushed_(pushed) {
    setObjectName(QStringLiteral("channelPickerScreen"));
    // The back button is offered only when the picker was pushed on top of another page.
    backButton()->setVisible(pushed);
    refreshButton_ = ui::iconButton(QStringLiteral("refresh"), t("Refresh from panel"), this);
    refreshButton_->setObjectName(QStringLiteral("channel-refresh"));
    addAction(refreshButton_);
    refreshSpinner_ = new Spinner(20, this);
    addAction(refreshSpinner_);
    connect(refreshButton_, &QToolButton::clicked, this, [this] {
        if (services_.session) services_.session->refresh();
    });
    list_ = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    body()->addWidget(list_);
    // With the page as receiver, both connections end when it is deleted.
    if (services_.session) connect(services_.session, &Session::changed, this, &ChannelPickerScreen::refresh);
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &ChannelPickerScreen::refresh);
    refresh();
}

// Has to cover the values that rebuild() draws: one left out here could change while the old tiles
// stay on screen. The stream key enters by its length, which keeps the key itself out of the
// string. Without a session the result is empty.
QString ChannelPickerScreen::signature() const {
    const Session* s = services_.session;
    if (!s) return QString();
    QStringList parts;
    for (const Channel& c : channel_picker::candidates(s->channels(), s->manualChannel()))
        parts << QString::number(c.id) << c.name << c.target.serverUrl << QString::number(c.target.streamKey.size())
              << c.encoding.label() << QString::number(c.liveNow) << QString::number(c.onAir)
              << QString::number(c.liveOnly) << c.status.value_or(QString()) << c.role.value_or(QString())
              << c.logoUrl.value_or(QString());
    const std::optional<Channel> selected = s->selected();
    // "-" stands for no selection, so it differs from any id.
    parts << (selected ? QString::number(selected->id) : QStringLiteral("-"));
    parts << QString::number(s->token().has_value()) << QString::number(s->refreshing())
          << s->error().value_or(QString()) << (s->user() ? s->user()->email : QString())
          << QString::number(channel_picker::broadcastOn(broadcastStateOf(services_)));
    // The control character keeps neighbouring fields apart: "1" and "23" give another string than
    // "12" and "3".
    return parts.join(QChar(0x1f));
}

void ChannelPickerScreen::refresh() {
    const QString now = signature();
    // Signals that alter nothing on screen end here, so the tiles are not torn down and rebuilt
    // for them.
    if (now == shown_ && !list_->children().isEmpty()) return;
    shown_ = now;
    rebuild();
}

void ChannelPickerScreen::rebuild() {
    // The constructor gave `list_` a QVBoxLayout and nothing replaces it, so the cast holds.
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    ui::clearLayout(layout);
    const Session* s = services_.session;
    const bool signedIn = s && s->token().has_value();
    // The button and the spinner take turns: at most one is visible, and neither without a token.
    refreshButton_->setVisible(signedIn && !(s && s->refreshing()));
    refreshSpinner_->setVisible(signedIn && s && s->refreshing());
    // The lines above test `s` before using it; everything below relies on it.
    if (!s) return;

    if (s->user()) layout->addWidget(label(t("Signed in as ") + s->user()->email, QStringLiteral("muted"), list_));
    if (s->error()) {
        auto* error = label(shownMessage(*s->error()), QStringLiteral("warn"), list_);
        error->setObjectName(QStringLiteral("channel-error"));
        layout->addWidget(error);
    }
    const QList<Channel> all = channel_picker::candidates(s->channels(), s->manualChannel());
    // Only the tiles are missing in this case: the manual button and the sign-in or sign-out
    // button still follow, so there is a way on from here.
    if (all.isEmpty()) {
        auto* empty = new DeckCard(list_, 20);
        empty->setObjectName(QStringLiteral("channel-empty"));
        empty->body()->addWidget(label(t("No channels on this account"), QStringLiteral("title"), empty));
        empty->body()->addWidget(label(t("Ask the channel owner to add you to the team, or enter the stream details manually."),
                                       QStringLiteral("muted"), empty));
        layout->addWidget(empty);
    }
    const std::optional<Channel> selected = s->selected();
    const DeckColors& deck = theme::deck();
    for (const Channel& channel : all) {
        const bool isSelected = selected && selected->id == channel.id;
        auto* tile = new DeckCard(list_, 14);
        tile->setObjectName(QStringLiteral("channel-tile-") + QString::number(channel.id));
        tile->setTappable(true);
        tile->setProperty("selected", isSelected);
        if (isSelected) tile->setColor(withOpacity(deck.accentSoft, 0.6).rgba());
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(new ChannelAvatar(channel, 52, tile), 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(6);
        auto* name = new QLabel(tile);
        name->setTextFormat(Qt::PlainText);  // the panel's name, never markup
        name->setProperty("role", QStringLiteral("title"));
        // Shortened to 320 pixels as measured in the label's own font; the tooltip keeps the full
        // name.
        name->setText(name->fontMetrics().elidedText(channel.name, Qt::ElideRight, 320));
        name->setToolTip(channel.name);
        text->addWidget(name);
        // As many pills a row as the tile holds, so none is cut whatever the font.
        auto* pills = new FlowLayout(nullptr, 6, 6);
        for (const PillFace& face : channel_picker::pillsFor(channel)) pills->addWidget(makePill(face, tile));
        text->addLayout(pills);
        row->addLayout(text, 1);
        if (channel.manual) {
            auto* edit = ui::iconButton(QStringLiteral("edit"), t("Edit"), tile);
            edit->setObjectName(QStringLiteral("channel-edit-manual"));
            // This handler and the tile's own below copy the channel, because the list it comes
            // from ends with this function.
            connect(edit, &QToolButton::clicked, this,
                    [this, channel] { pages::openManualConnection(services_, this, channel, false); });
            row->addWidget(edit, 0, Qt::AlignVCenter);
        }
        if (isSelected) {
            auto* check = ui::iconLabel(QStringLiteral("check_circle"), 24, QColor::fromRgba(deck.accentText), tile);
            check->setObjectName(QStringLiteral("channel-check"));
            row->addWidget(check, 0, Qt::AlignVCenter);
        }
        tile->body()->addLayout(row);
        connect(tile, &DeckCard::tapped, this, [this, channel] { tap(channel); });
        layout->addWidget(tile);
    }
    auto* manual = account_ui::button(channel_picker::manualButtonText(s->manualChannel().has_value()),
                                      QStringLiteral("outlined"), QStringLiteral("channel-manual"), list_);
    // Reads the manual channel at the moment of the click, not as it was when the button was
    // built.
    connect(manual, &QPushButton::clicked, this,
            [this] { pages::openManualConnection(services_, this, services_.session->manualChannel(), false); });
    layout->addWidget(manual);
    if (!signedIn) {
        auto* signIn = account_ui::button(t("Sign in to a panel account"), QStringLiteral("text"),
                                          QStringLiteral("channel-sign-in"), list_);
        connect(signIn, &QPushButton::clicked, this, [this] { pages::push(this, new LoginScreen(services_)); });
        layout->addWidget(signIn, 0, Qt::AlignHCenter);
    } else {
        auto* out = account_ui::button(t("Sign out"), QStringLiteral("text"), QStringLiteral("channel-sign-out"), list_);
        // The signature includes the broadcast state, so the list is rebuilt and this button
        // follows when a broadcast starts or ends.
        out->setEnabled(!channel_picker::broadcastOn(broadcastStateOf(services_)));
        connect(out, &QPushButton::clicked, this, &ChannelPickerScreen::signOut);
        layout->addWidget(out, 0, Qt::AlignHCenter);
    }
}

// Selects a channel unless a broadcast forbids it. While 12 is being broadcast, a tap on 11 only
// shows the refusal, but a tap on 12 goes through and closes a pushed page as usual.
void ChannelPickerScreen::tap(const Channel& channel) {
    if (!services_.session) return;
    const bool on = channel_picker::broadcastOn(broadcastStateOf(services_));
    // What the engine is broadcasting decides here, not what the session has selected.
    const std::optional<Channel> live = services_.engine ? services_.engine->liveChannel() : std::nullopt;
    if (!channel_picker::mayTap(on, live, channel)) {
        ui::showSnack(this, t(channel_picker::kSwitchRefusedText), true);
        return;
    }
    // The rest runs once the selection has been saved, so it reaches the page through a guarded
    // pointer and carries `pushed` as a copy. `services` refers to the AppServices object itself,
    // which has to outlive the page.
    QPointer<ChannelPickerScreen> self(this);
    AppServices& services = services_;
    const bool pushed = pushed_;
    // Taking the QFuture instead of its value lets this run after a failure too; `this` as context
    // brings it to the page's thread.
    services.session->select(channel).then(this, [self, &services, pushed](QFuture<void> done) {
        try {
            // The future has finished already, so this does not block; it rethrows an exception
            // stored in it.
            done.waitForFinished();
        } catch (const std::exception&) {
            if (self) ui::showSnack(self, t("The channel could not be saved as selected."), true);
        }
        // Asked of the session rather than taken from the tap, so after a failed save the logo is
        // cached for whatever is selected then.
        const std::optional<Channel> chosen = services.session->selected();
        // A function set in engineLink goes first; the engine is called directly only when there
        // is none.
        if (services.engineLink.cacheChannelLogo) services.engineLink.cacheChannelLogo(chosen);
        else if (services.engine) services.engine->cacheChannelLogo(chosen);
        if (pushed && self) {
            // Another page may have been opened on top in the meantime, and pop() would close that
            // one instead.
            if (Navigator* nav = Navigator::of(self); nav && nav->currentWidget() == self) nav->pop();
        }
    });
}

void ChannelPickerScreen::signOut() {
    if (!services_.session) return;
    // Checked again here because the button's enabled state dates from the last rebuild.
    if (channel_picker::broadcastOn(broadcastStateOf(services_))) return;
    if (pushed_) account_nav::backToFirst(this);
    services_.session->signOut();
}
