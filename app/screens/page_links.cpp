#include "screens/page_links.h"

#include "screens/root/pending_note.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/navigator.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pages {

void push(QWidget* from, QWidget* page) {
    if (Navigator* nav = Navigator::of(from)) {
        nav->push(page);
        return;
    }
    // No navigator takes the page here, so it is set to delete itself when its window closes;
    // otherwise it would outlive its use.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->show();
}

QWidget* placeholder(const QString& title) {
    auto* page = new PageScaffold(title);
    page->setObjectName(QStringLiteral("pendingScreen"));
    auto* card = new DeckCard(page, 24);
    auto* note = new QLabel(pendingNote(QStringLiteral("This page is not available in this build yet."),
                                        QStringLiteral("Cette page n'est pas encore disponible dans cette version.")),
                            card);
    note->setObjectName(QStringLiteral("pendingNote"));
    note->setProperty("role", QStringLiteral("muted"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(note);
    page->body()->addWidget(card);
    return page;
}

}  // namespace pages
