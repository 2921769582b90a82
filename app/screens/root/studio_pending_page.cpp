#include "screens/root/studio_pending_page.h"

#include "services/account/session.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/channel_avatar.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/pill.h"
#include "ui/kit/section_title.h"
#include "screens/root/pending_note.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

StudioPendingPage::StudioPendingPage(AppServices& services, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("studioScreen"));
    setProperty("role", QStringLiteral("page"));
    // A missing session is treated like a session with no selection: the avatar is left out and
    // the title falls back to the product name.
    const std::optional<Channel> channel = services.session ? services.session->selected() : std::nullopt;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setProperty("role", QStringLiteral("appBar"));
    // Lets the style sheet paint the bar's background on this plain widget.
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 12, 20, 12);
    barRow->setSpacing(12);
    if (channel) barRow->addWidget(new ChannelAvatar(*channel, 36, bar));
    auto* title = new QLabel(channel ? channel->name : QString::fromLatin1(kProductName), bar);
    title->setProperty("role", QStringLiteral("appBarTitle"));
    barRow->addWidget(title);
    // Takes up the free width, which keeps the title at the left and the pill at the right edge.
    barRow->addStretch(1);
    auto* state = new Pill(t("Off air"), bar);
    state->setDot(true);
    barRow->addWidget(state);
    column->addWidget(bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 20);
    body->addWidget(new SectionTitle(QStringLiteral("Scenes"), nullptr, this));
    auto* card = new DeckCard(this, 24);
    auto* note = new QLabel(pendingNote(QStringLiteral("The studio is not available in this build yet."),
                                              QStringLiteral("Le studio n'est pas encore disponible dans cette version.")), card);
    note->setObjectName(QStringLiteral("pendingNote"));
    note->setProperty("role", QStringLiteral("muted"));
    note->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(note);
    // This stretch and the one on the body layout below work together: the body takes the height
    // left under the bar, and the card takes what the section title leaves.
    body->addWidget(card, 1);
    column->addLayout(body, 1);
}
