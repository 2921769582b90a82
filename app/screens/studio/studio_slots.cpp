#include "screens/studio/studio_slots.h"

#include "screens/root/pending_note.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/section_title.h"
#include "ui/text/strings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace studio {

QWidget* placeholderCard(const QString& title, QWidget* parent) {
    // Every widget made here hangs below this holder, so deleting it frees them all; with a null
    // parent the caller owns it.
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionTitle(title, nullptr, holder));
    auto* card = new DeckCard(holder, 16);
    auto* note = new QLabel(pendingNote(QStringLiteral("Not available in this build yet."),
                                        QStringLiteral("Pas encore disponible dans cette version.")),
                            card);
    note->setProperty("role", QStringLiteral("faint"));
    note->setWordWrap(true);
    card->body()->addWidget(note);
    column->addWidget(card);
    return holder;
}

}  // namespace studio
