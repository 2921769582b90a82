/*
 * Lays out the studio's top bar: the current channel on the left, then an on-air pill and buttons
 * for about, more and settings on the right. The channel button only displays what it is given,
 * and the bar turns its clicks into the channel picker. Navigation goes through the page openers,
 * which receive the shared services and the bar as the originating widget. Two inputs change the
 * bar after construction: setChannel, called from outside, and the engine's changed signal, which
 * leads to refresh.
 */
#include "screens/studio/studio_app_bar.h"

#include "screens/page_links.h"
#include "screens/studio/studio_controls.h"
#include "screens/studio/studio_rules.h"
#include "services/engine/engine.h"
#include "ui/kit/channel_avatar.h"
#include "ui/kit/icon.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/pill.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour_keys.h"
#include "ui/text/action_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace studio {

// --- ChannelTitleButton ---------------------------------------------------------------------

ChannelTitleButton::ChannelTitleButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("channel-title"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const DeckColors& d = theme::deck();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 8, 4);
    row->setSpacing(10);
    // The holder keeps a fixed 36 by 36 place in the row, so the texts don't shift while
    // setChannel swaps the avatar inside it.
    avatarHolder_ = new QWidget(this);
    avatarHolder_->setFixedSize(36, 36);
    avatarHolder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatarHolder_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);  // the panel's name, never markup
    name_->setObjectName(QStringLiteral("channel-name"));
    QFont nameFont = name_->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::Bold);
    name_->setFont(nameFont);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setObjectName(QStringLiteral("channel-subtitle"));
    subtitle_->setProperty("role", QStringLiteral("muted"));
    QFont small = subtitle_->font();
    small.setPixelSize(12);
    subtitle_->setFont(small);
    // Mouse events pass through the labels to the button beneath, so a click on the text counts as
    // a click on the button. The explicit minimum width replaces the one QLabel derives from its
    // text, so a long name can be cut off instead of forcing the bar wider.
    for (QLabel* label : {name_, subtitle_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setMinimumWidth(40);
    }
    texts->addWidget(name_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    auto* arrow = ui::iconLabel(QStringLiteral("expand_more"), 18, QColor::fromRgba(d.faint), this);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(arrow);
}

void ChannelTitleButton::setChannel(const Channel& channel) {
    // The avatar is rebuilt for each channel; the old one goes first so that two never overlap in
    // the holder.
    delete avatar_;
    avatar_ = new ChannelAvatar(channel, 36, avatarHolder_);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child created under an already visible parent stays hidden until it is shown explicitly.
    avatar_->show();
    name_->setText(channel.name);
    name_->setToolTip(channel.name);
    subtitle_->setText(channelSubtitle(channel));
    // The button has no text of its own, as the name sits in a child label, so assistive tools
    // need it set here.
    setAccessibleName(channel.name);
}

QString ChannelTitleButton::nameText() const { return name_->text(); }
QString ChannelTitleButton::subtitleText() const { return subtitle_->text(); }

void ChannelTitleButton::paintEvent(QPaintEvent*) {
    // At rest nothing is painted and the bar shows through; the rounded background appears on
    // hover, press or keyboard focus.
    if (!hovered_ && !isDown() && !hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(theme::deck().raised));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

void ChannelTitleButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ChannelTitleButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// --- StudioAppBar ---------------------------------------------------------------------------

namespace {

// The switch has no default, so a compiler that checks enum coverage can point out a newly added
// page without a case.
void openMorePage(AppServices& services, QWidget* from, MorePage page) {
    switch (page) {
    case MorePage::recordings: pages::openRecordings(services, from); return;
    case MorePage::history: pages::openHistory(services, from); return;
    case MorePage::destinations: pages::openDestinations(services, from); return;
    case MorePage::bumpers: pages::openBumpers(services, from); return;
    case MorePage::settings: pages::openSettings(services, from); return;
    case MorePage::phoneSender: pages::openRemoteCameraSender(services, from); return;
    }
}

}  // namespace

StudioAppBar::StudioAppBar(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("studio-app-bar"));
    setProperty("role", QStringLiteral("appBar"));
    // A plain QWidget subclass needs this attribute to draw a background set by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    const DeckColors& d = theme::deck();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 4, 8);
    row->setSpacing(6);
    title_ = new ChannelTitleButton(this);
    // Replaces the object name the button gave itself in its constructor, so lookups and style
    // rules must use this one.
    title_->setObjectName(QStringLiteral("studio-channel"));
    connect(title_, &QAbstractButton::clicked, this, [this] { pages::openChannelPicker(services_, this); });
    row->addWidget(title_, 0);
    row->addStretch(1);

    onAir_ = new Pill(t("ON AIR"), this);
    onAir_->setObjectName(QStringLiteral("on-air-pill"));
    onAir_->setDot(true);
    onAir_->setForeground(d.live);
    onAir_->setBackground(withOpacity(d.live, 0.13).rgba());
    row->addWidget(onAir_);

    QToolButton* about = ui::iconButton(QStringLiteral("info"), t("About"), this);
    about->setObjectName(QStringLiteral("about"));
    attachTourKey(about, TourKey::about);
    connect(about, &QToolButton::clicked, this, [this] { pages::openAbout(services_, this); });
    row->addWidget(about);

    QToolButton* more = ui::iconButton(QStringLiteral("more_vert"), QStringLiteral("More"), this);
    more->setObjectName(QStringLiteral("more"));
    menu_ = new QMenu(more);
    menu_->setObjectName(QStringLiteral("more-menu"));
    for (const MoreEntry& entry : moreMenuEntries()) {
        QAction* action = menu_->addAction(ui::glyphIcon(entry.icon, 18, d.muted), ui::actionText(t(entry.english)));
        action->setObjectName(entry.key);
        // The page is copied because the lambda runs long after the loop's entry reference has
        // ended.
        const MorePage page = entry.page;
        connect(action, &QAction::triggered, this, [this, page] { openMorePage(services_, this, page); });
    }
    connect(more, &QToolButton::clicked, this, [this, more] {
        // Aligns the menu's right edge with the button's and opens it just below. With a button 40
        // wide and a menu 200 wide, x is 40 - 200 = -160 from the button's left edge.
        menu_->popup(more->mapToGlobal(QPoint(more->width() - menu_->sizeHint().width(), more->height())));
    });
    row->addWidget(more);

    QToolButton* settings = ui::iconButton(QStringLiteral("tune"), t("Settings"), this);
    settings->setObjectName(QStringLiteral("settings"));
    connect(settings, &QToolButton::clicked, this, [this] { pages::openSettings(services_, this); });
    row->addWidget(settings);
    row->addSpacing(4);

    // The bar also works without an engine; the direct refresh call sets the pill's first state,
    // since no signal has arrived yet.
    if (services.engine) connect(services.engine, &Engine::changed, this, &StudioAppBar::refresh);
    refresh();
}

// Without a channel the button is hidden but keeps its previous contents.
void StudioAppBar::setChannel(const std::optional<Channel>& channel) {
    title_->setVisible(channel.has_value());
    if (channel) title_->setChannel(*channel);
}

void StudioAppBar::refresh() {
    // Every state other than live hides the pill, as does a null engine, which is tested before
    // its state is read.
    onAir_->setVisible(services_.engine && services_.engine->state() == BroadcastState::live);
}

}  // namespace studio
