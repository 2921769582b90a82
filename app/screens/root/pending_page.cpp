#include "screens/root/pending_page.h"

#include "services/store/settings.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/deck_card.h"
#include "screens/root/pending_note.h"
#include "ui/text/strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Holds pointers to string literals, so it can be returned by value and nothing has to be freed.
// The object name is used as it stands, while heading and body go through t() when the page is
// built; a null body means the card has no second text.
struct PageText {
    const char* objectName;
    const char* heading;  // looked up
    const char* body;     // looked up
};

PageText textFor(PendingPage::Kind kind) {
    switch (kind) {
    case PendingPage::Kind::intro:
        return {"introScreen", "Broadcast live to your TV channel from this device.", nullptr};
    case PendingPage::Kind::lock: return {"lockScreen", "App lock (PIN)", nullptr};
    case PendingPage::Kind::welcome: return {"welcomeScreen", "How will you use the encoder?", nullptr};
    case PendingPage::Kind::channelPicker:
        return {"channelPickerScreen", "Choose a channel", "Ask the channel owner to add you to the team, or enter the stream details manually."};
    }
    // Reached only for a value outside the enumerators. The heading is empty rather than null
    // because the constructor passes it to t() without a check.
    return {"pendingScreen", "", nullptr};
}

}  // namespace

PendingPage::PendingPage(Kind kind, AppServices& services, QWidget* parent) : QWidget(parent) {
    const PageText text = textFor(kind);
    setObjectName(QString::fromLatin1(text.objectName));
    setProperty("role", QStringLiteral("page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 18);
    // Together with the stretch of 3 below the card, this sets the content a little above the
    // middle: of 100 spare pixels, 40 go above and 60 below.
    outer->addStretch(2);
    outer->addWidget(new BrandMark(40, true, this), 0, Qt::AlignHCenter);
    outer->addSpacing(28);

    auto* card = new DeckCard(this, 24);
    card->setFixedWidth(460);
    auto* heading = new QLabel(t(text.heading), card);
    heading->setProperty("role", QStringLiteral("title"));
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignHCenter);
    heading->ensurePolished();  // the style sheet's font decides the wrapped height
    card->body()->addWidget(heading);
    if (text.body) {
        auto* body = new QLabel(t(text.body), card);
        body->setProperty("role", QStringLiteral("muted"));
        body->setWordWrap(true);
        body->setAlignment(Qt::AlignHCenter);
        card->body()->addWidget(body);
    }
    auto* note = new QLabel(pendingNote(QStringLiteral("This page is not available in this build yet."),
                                              QStringLiteral("Cette page n'est pas encore disponible dans cette version.")), card);
    note->setObjectName(QStringLiteral("pendingNote"));
    note->setProperty("role", QStringLiteral("faint"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    card->body()->addWidget(note);
    if (kind == Kind::intro && services.settings) {
        auto* next = new QPushButton(t("Next"), card);
        next->setObjectName(QStringLiteral("introNext"));
        // The lambda copies the settings pointer instead of holding on to the services reference.
        // Settings is also the connection's context, so the connection ends when either the button
        // or the settings object is destroyed.
        AppSettings* settings = services.settings;
        connect(next, &QPushButton::clicked, settings, [settings] {
            settings->update([](AppSettings& s) { s.introSeen = true; });
        });
        card->body()->addSpacing(6);
        card->body()->addWidget(next);
    }
    // In a row with stretches (not an alignment) so the wrapped heading gets its full height.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(3);
    outer->addWidget(new PoweredByCorvane(this));
}
