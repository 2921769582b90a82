/*
 * Asks the user a question in a modal dialog and returns the answer to the caller. Both kinds of
 * dialog start with makeDialog() for the window and its heading, add their own content to the
 * column it hands back, and end with addButtonRow(). They then block in exec(), delete the dialog
 * and return a local variable that the accepting button has filled in.
 */
#include "ui/kit/dialogs.h"

#include "ui/text/strings.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// The title is translated here, so callers pass the untranslated text. The caller fills the
// column, runs the dialog and deletes it.
QDialog* makeDialog(QWidget* parent, const QString& title, QVBoxLayout*& column) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(t(title));
    dialog->setModal(true);
    dialog->setMinimumWidth(380);
    column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    auto* heading = new QLabel(t(title), dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setProperty("role", QStringLiteral("headline"));
    heading->setWordWrap(true);
    column->addWidget(heading);
    return dialog;
}

// The stretch pushes both buttons to the right, the secondary one first. The row belongs to the
// column once it is added.
QHBoxLayout* addButtonRow(QVBoxLayout* column, QPushButton* secondary, QPushButton* primary) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    secondary->setProperty("kind", QStringLiteral("text"));
    row->addWidget(secondary);
    row->addWidget(primary);
    column->addSpacing(4);
    column->addLayout(row);
    return row;
}

}  // namespace

namespace {

// True comes only from the yes button; Escape or closing the window leaves the answer false, just
// as the no button does.
bool askToConfirm(QWidget* parent, const QString& title, const QString& yes, const QString& body, const QString& no,
                  bool destructive) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = makeDialog(parent, title, column);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    if (!body.isEmpty()) {
        auto* text = new QLabel(t(body), dialog);
        text->setObjectName(QStringLiteral("dialogBody"));
        text->setProperty("role", QStringLiteral("muted"));
        text->setWordWrap(true);
        column->addWidget(text);
    }
    auto* noButton = new QPushButton(t(no), dialog);
    noButton->setObjectName(QStringLiteral("confirmNo"));
    auto* yesButton = new QPushButton(t(yes), dialog);
    yesButton->setObjectName(QStringLiteral("confirmYes"));
    if (destructive) {
        yesButton->setProperty("kind", QStringLiteral("danger"));
        // A focused auto-default button takes over Return in a dialog. With that off here and the
        // no button as default, Return cannot confirm a destructive action, even after moving the
        // focus to yes.
        yesButton->setAutoDefault(false);
        noButton->setDefault(true);
        noButton->setFocus();
    } else {
        yesButton->setDefault(true);
    }
    addButtonRow(column, noButton, yesButton);
    bool yesPressed = false;
    QObject::connect(noButton, &QPushButton::clicked, dialog, &QDialog::reject);
    // Capturing the local by reference works because exec() does not return before the dialog
    // closes, and the dialog is deleted before the variable goes.
    QObject::connect(yesButton, &QPushButton::clicked, dialog, [&yesPressed, dialog] {
        yesPressed = true;
        dialog->accept();
    });
    dialog->exec();
    delete dialog;
    return yesPressed;
}

}  // namespace

bool confirm(QWidget* parent, const QString& title, const QString& yes, const QString& body, const QString& no) {
    return askToConfirm(parent, title, yes, body, no, false);
}

bool confirmDestructive(QWidget* parent, const QString& title, const QString& yes, const QString& body,
                        const QString& no) {
    return askToConfirm(parent, title, yes, body, no, true);
}

// Cancelling gives no value, while saving an empty field gives an empty string, so callers can
// tell the two apart. A maxLines above 1 chooses the multi-line field and sets its height; it does
// not limit what can be typed.
std::optional<QString> promptText(QWidget* parent, const QString& initial, const QString& title, const QString& label,
                                  int maxLines) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = makeDialog(parent, title, column);
    dialog->setObjectName(QStringLiteral("promptDialog"));
    auto* fieldLabel = new QLabel(t(label), dialog);
    fieldLabel->setProperty("role", QStringLiteral("fieldLabel"));
    column->addWidget(fieldLabel);
    QLineEdit* line = nullptr;
    QPlainTextEdit* area = nullptr;
    if (maxLines <= 1) {
        line = new QLineEdit(initial, dialog);
        line->setObjectName(QStringLiteral("promptField"));
        line->setAccessibleName(t(label));
        fieldLabel->setBuddy(line);
        column->addWidget(line);
        line->setFocus();
        line->selectAll();
    } else {
        area = new QPlainTextEdit(initial, dialog);
        area->setObjectName(QStringLiteral("promptField"));
        area->setAccessibleName(t(label));
        const int lineHeight = area->fontMetrics().lineSpacing();
        // Four lines of 18 px give 18 * 4 + 28 = 100.
        area->setFixedHeight(lineHeight * maxLines + 28);
        column->addWidget(area);
        area->setFocus();
    }
    auto* cancel = new QPushButton(t("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("promptCancel"));
    auto* save = new QPushButton(t("Save"), dialog);
    save->setObjectName(QStringLiteral("promptSave"));
    // Return saves from the single-line field; in the multi-line one it starts a new line.
    save->setDefault(true);
    addButtonRow(column, cancel, save);
    std::optional<QString> answer;
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, [&answer, dialog, line, area] {
        // Exactly one of the two fields was created above, and the other pointer is still null.
        answer = line ? line->text() : area->toPlainText();
        dialog->accept();
    });
    dialog->exec();
    delete dialog;
    return answer;
}

}  // namespace ui
