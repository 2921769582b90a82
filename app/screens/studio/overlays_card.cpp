/*
 * Builds the card with its two quick buttons and the edit link, and runs the dialogs behind them.
 * Each quick action follows the same path: read the stored text from the studio library, ask with
 * that text filled in, and hand the answer to the matching apply function, which does the writing.
 * The card keeps no copy of the texts, so each dialog starts from what is stored at that moment.
 * Without a studio library both actions do nothing, and a dialog left without an answer changes
 * nothing.
 */
#include "screens/studio/overlays_card.h"

#include "screens/page_links.h"
#include "screens/studio/card_widgets.h"
#include "screens/studio/overlays_quick.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/row_or_column_layout.h"
#include "ui/kit/section_title.h"
#include "ui/text/strings.h"
#include "ui/tour/tour_keys.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace studio {

// Builds the dialog on the stack and blocks in exec() until it is closed. The fields start with
// the given texts, and they are read after exec() returns, while the dialog and its children still
// exist.
std::optional<LowerThirdAnswer> askLowerThird(QWidget* parent, const QString& title, const QString& subtitle) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("lower-third-dialog"));
    dialog.setWindowTitle(t("Lower third"));
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(10);
    auto* heading = new QLabel(t("Lower third"), &dialog);
    heading->setProperty("role", QStringLiteral("title"));
    column->addWidget(heading);
    auto* first = new QLineEdit(title, &dialog);
    first->setObjectName(QStringLiteral("lt-title"));
    first->setPlaceholderText(QStringLiteral("Name / title"));
    first->setAccessibleName(QStringLiteral("Name / title"));
    auto* second = new QLineEdit(subtitle, &dialog);
    second->setObjectName(QStringLiteral("lt-subtitle"));
    second->setPlaceholderText(QStringLiteral("Second line"));
    second->setAccessibleName(QStringLiteral("Second line"));
    auto* firstLabel = new QLabel(QStringLiteral("Name / title"), &dialog);
    firstLabel->setProperty("role", QStringLiteral("fieldLabel"));
    auto* secondLabel = new QLabel(QStringLiteral("Second line"), &dialog);
    secondLabel->setProperty("role", QStringLiteral("fieldLabel"));
    column->addWidget(firstLabel);
    column->addWidget(first);
    column->addWidget(secondLabel);
    column->addWidget(second);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* hide = new QPushButton(t("Hide"), &dialog);
    hide->setObjectName(QStringLiteral("lt-hide"));
    hide->setProperty("kind", QStringLiteral("text"));
    // An auto-default button takes over the Enter key while it has the focus. With this off, Enter
    // in the dialog stays with "Show", the default button.
    hide->setAutoDefault(false);
    auto* show = new QPushButton(t("Show"), &dialog);
    show->setObjectName(QStringLiteral("lt-show"));
    show->setDefault(true);
    buttons->addWidget(hide);
    buttons->addWidget(show);
    column->addLayout(buttons);
    // Stays at -1 when the dialog is closed by Escape or by its window; 0 stands for "Hide" and 1
    // for "Show".
    int answer = -1;
    // Both buttons accept the dialog, so its result code cannot tell them apart; the captured
    // variable does. Capturing by reference works because exec() returns before the variable goes
    // out of scope.
    QObject::connect(hide, &QPushButton::clicked, &dialog, [&] { answer = 0; dialog.accept(); });
    QObject::connect(show, &QPushButton::clicked, &dialog, [&] { answer = 1; dialog.accept(); });
    first->setFocus();
    // Only the width is fixed; the height comes from the layout, so it follows the font and the
    // translated texts.
    dialog.resize(420, dialog.sizeHint().height());
    dialog.exec();
    if (answer < 0) return std::nullopt;
    // "Hide" returns the edited lines as well, so changes typed before hiding are stored and come
    // back the next time the dialog opens.
    return LowerThirdAnswer{first->text(), second->text(), answer == 1};
}

OverlaysCard::OverlaysCard(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("overlaysCard"));
    attachTourKey(this, TourKey::overlays);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* edit = cards::textButton(QStringLiteral("edit"), t("Edit"), this);
    edit->setObjectName(QStringLiteral("overlays-edit"));
    connect(edit, &QPushButton::clicked, this, [this] { pages::openOverlays(services_, this); });
    column->addWidget(new SectionTitle(QStringLiteral("Overlays"), edit, this));

    auto* card = new DeckCard(this, 16);
    // Side by side when both fit the column, otherwise one above the other.
    auto* row = new RowOrColumnLayout(nullptr, 8, RowOrColumnLayout::Widths::equal);
    auto* strap = cards::outlinedButton(QStringLiteral("subtitles"), t("Quick name strap"), card);
    strap->setObjectName(QStringLiteral("quick-lower-third"));
    auto* ticker = cards::outlinedButton(QStringLiteral("short_text"), t("Ticker text"), card);
    ticker->setObjectName(QStringLiteral("quick-ticker"));
    row->addWidget(strap);
    row->addWidget(ticker);
    card->body()->addLayout(row);
    column->addWidget(card);
    // The buttons call the same public methods that other code can call directly, so both ways
    // behave alike.
    connect(strap, &QPushButton::clicked, this, &OverlaysCard::quickLowerThird);
    connect(ticker, &QPushButton::clicked, this, &OverlaysCard::quickTicker);
}

void OverlaysCard::quickLowerThird() {
    if (!services_.studio) return;
    StudioLibrary* studio = services_.studio;  // lives for the process: written even if the card went
    const LowerThirdTexts texts = quickLowerThirdTexts(*studio);
    const std::optional<LowerThirdAnswer> answer = askLowerThird(this, texts.title, texts.subtitle);
    // No answer is different from "Hide": here nothing is written, and no strap is added to a
    // studio that has none.
    if (!answer) return;
    applyQuickLowerThird(*studio, answer->title, answer->subtitle, answer->show);
}

void OverlaysCard::quickTicker() {
    if (!services_.studio) return;
    StudioLibrary* studio = services_.studio;
    const std::optional<QString> text =
        ui::promptText(this, quickTickerText(*studio), QStringLiteral("Ticker"), QStringLiteral("Text"), 3);
    // Tests for a missing answer, not for an empty text. An empty string goes on to be written,
    // and that is how the ticker gets hidden.
    if (!text) return;
    applyQuickTicker(*studio, *text);
}

}  // namespace studio
