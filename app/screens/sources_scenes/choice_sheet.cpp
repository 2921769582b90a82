/*
 * Shows a list of choices as tappable cards and delivers one answer without blocking. Each card's
 * tap carries its row index into choose, which emits chosen and then closes the dialog. In ask,
 * the chosen handler only stores the index, and the finished handler passes it on, so tapping and
 * dismissing share one way out.
 */
#include "screens/sources_scenes/choice_sheet.h"

#include "ui/kit/clamped_label.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/kit/page_scaffold.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// Builds one card: the icon on the left, the texts stacked beside it and given the remaining
// width. The row's key becomes the object name, so a particular row can be found by it.
QWidget* rowWidget(const SheetRow& row, QWidget* parent) {
    const DeckColors& c = theme::deck();
    auto* card = new DeckCard(parent, 12);
    card->setObjectName(row.key);
    card->setTappable(true);
    card->setAccessibleName(row.title);
    auto* line = new QHBoxLayout;
    line->setSpacing(14);
    line->addWidget(ui::iconLabel(row.icon, 24, QColor::fromRgba(c.accentText), card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Cut with "…" to the row, whole on hover: names can be long and have no spaces.
    auto* title = new ui::ClampedLabel(row.title, 1, card);
    title->setObjectName(QStringLiteral("sheetRowTitle"));
    // Plain text keeps a name that contains markup characters from being read as rich text; it
    // appears as typed.
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    texts->addWidget(title);
    if (!row.subtitle.isEmpty()) {
        auto* sub = new ui::ClampedLabel(row.subtitle, 3, card);
        sub->setTextFormat(Qt::PlainText);
        if (row.subtitleError)
            sub->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(c.danger).name()));
        else
            sub->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    card->body()->addLayout(line);
    return card;
}

}  // namespace

ChoiceSheet::ChoiceSheet(const QString& title, const QList<SheetRow>& rows, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("choiceSheet"));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    auto* head = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setProperty("role", QStringLiteral("title"));
    head->addWidget(heading, 1);
    QToolButton* close = ui::iconButton(QStringLiteral("close"), QString(), this);
    close->setObjectName(QStringLiteral("sheetClose"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    layout->addLayout(head);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows fit the sheet's width (their texts are cut to it): it scrolls up and down only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < rows.size(); ++i) {
        QWidget* row = rowWidget(rows[i], list);
        // The cast holds because rowWidget creates a DeckCard and returns it as a plain widget.
        // The index is captured by value, so each card keeps its own.
        connect(static_cast<DeckCard*>(row), &DeckCard::tapped, this, [this, i] { choose(i); });
        column->addWidget(row);
    }
    // Keeps a short list packed at the top instead of spreading the cards over the height.
    column->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    // The starting height grows by 72 per row up to 640: three rows give 326, seven give 614, and
    // eight would give 686 and are held at 640, where the list scrolls.
    resize(480, std::min(640, 110 + int(rows.size()) * 72));
}

// The order matters: accept() leads to finished, and ask's handler there reads the index that
// chosen has just stored.
void ChoiceSheet::choose(int index) {
    emit chosen(index);
    accept();
}

ChoiceSheet* ChoiceSheet::ask(QWidget* context, const QString& title, const QList<SheetRow>& rows,
                              std::function<void(std::optional<int>)> done) {
    // A null context gives a sheet without a parent, which opens as a window of its own.
    auto* sheet = new ChoiceSheet(title, rows, context ? context->window() : nullptr);
    // The returned pointer is good only until the sheet closes, so a caller that keeps it longer
    // needs a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Shared ownership, because both handlers run after this function has returned. The answer
    // starts empty, and that is what `done` receives when the sheet is dismissed.
    auto answer = std::make_shared<std::optional<int>>();
    auto callback = std::make_shared<std::function<void(std::optional<int>)>>(std::move(done));
    connect(sheet, &ChoiceSheet::chosen, sheet, [answer](int index) { *answer = index; });
    connect(sheet, &QDialog::finished, sheet, [answer, callback] {
        if (!*callback) return;
        // The callback is moved out and cleared before it runs, so a second finished signal, even
        // one raised from inside the call, finds nothing left to run.
        auto call = std::move(*callback);
        *callback = nullptr;
        call(*answer);
    });
    // open() returns at once, unlike exec(), so the caller carries on while the sheet is showing.
    sheet->open();
    return sheet;
}
