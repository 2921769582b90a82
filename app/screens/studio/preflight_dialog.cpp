/*
 * Builds the modal checklist shown before going live and turns the pressed button into an optional
 * answer. The constructor adds one row per issue and lets `preflightChoices` decide which buttons
 * join "Cancel"; each button stores its answer before it closes the dialog. Callers go through the
 * two replaceable function objects at the end, which run this dialog or the kit's confirmations
 * and hand the result back.
 */
#include "screens/studio/preflight_dialog.h"

#include "screens/studio/studio_controls.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/icon.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace studio {

namespace {

// The bullet in front of an issue: a filled circle in a fixed 8 by 8 pixel box. It needs no
// Q_OBJECT because it declares no signals or slots.
class Dot : public QWidget {
public:
    explicit Dot(QRgb colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(colour_));
        p.drawEllipse(rect());
    }

private:
    QRgb colour_;
};

}  // namespace

PreflightDialog::PreflightDialog(const QList<PreflightIssue>& issues, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("preflight-dialog"));
    setWindowTitle(t("Before you go live"));
    setModal(true);
    setMinimumWidth(400);
    const DeckColors& d = theme::deck();
    // Worked out from the whole list at once: an issue adds its own row below, but which buttons
    // are offered depends on all issues together.
    const PreflightChoices choices = preflightChoices(issues);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(ui::iconLabel(QStringLiteral("checklist"), 28, QColor::fromRgba(d.warn), this));
    auto* heading = new QLabel(t("Before you go live"), this);
    heading->setProperty("role", QStringLiteral("headline"));
    column->addWidget(heading);
    auto* list = new QVBoxLayout;
    list->setSpacing(8);
    for (const PreflightIssue& issue : issues) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // Aligned to the top so that the dot stays beside the first line when the message wraps.
        line->addWidget(new Dot(d.warn, this), 0, Qt::AlignTop);
        auto* text = new QLabel(t(issue.message), this);
        text->setObjectName(QStringLiteral("preflight-") + issue.code);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        list->addLayout(line);
    }
    column->addLayout(list);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(t("Cancel"), this);
    cancel->setObjectName(QStringLiteral("preflight-cancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    buttons->addWidget(cancel);
    // The answer is stored before `reject()`, because the caller reads it as soon as `exec()`
    // returns. Escape also rejects the dialog but does not pass through here, so `answer_` then
    // stays empty instead of holding `cancel`.
    connect(cancel, &QPushButton::clicked, this, [this] {
        answer_ = PreflightAnswer::cancel;
        reject();
    });
    if (choices.anyway) {
        auto* anyway = new QPushButton(t("Go live anyway"), this);
        anyway->setObjectName(QStringLiteral("golive-anyway"));
        anyway->setProperty("kind", QStringLiteral("outlined"));
        buttons->addWidget(anyway);
        connect(anyway, &QPushButton::clicked, this, [this] {
            answer_ = PreflightAnswer::anyway;
            accept();
        });
    }
    if (choices.micOn) {
        auto* mic = new QPushButton(ui::actionText(QStringLiteral("Turn mic on & go")), this);
        mic->setObjectName(QStringLiteral("preflight-mic"));
        mic->setIcon(ui::glyphIcon(QStringLiteral("mic"), 18, d.onAccent));
        buttons->addWidget(mic);
        connect(mic, &QPushButton::clicked, this, [this] {
            answer_ = PreflightAnswer::micOn;
            accept();
        });
    }
    column->addSpacing(4);
    column->addLayout(buttons);
}

// The static is created on the first call and returned by reference, so assigning to the result
// replaces the asker for later calls. The default one blocks in `exec()` and reads the answer
// while the dialog still exists.
PreflightAsker& preflightAsker() {
    static PreflightAsker asker = [](QWidget* parent, const QList<PreflightIssue>& issues) {
        PreflightDialog dialog(issues, parent);
        dialog.exec();
        return dialog.answer();
    };
    return asker;
}

// Replaceable in the same way; `destructive` only picks which of the kit's two confirmations runs,
// with the same texts.
ConfirmAsker& confirmAsker() {
    static ConfirmAsker asker = [](QWidget* parent, const QString& title, const QString& yes, const QString& body,
                                   const QString& no, bool destructive) {
        return destructive ? ui::confirmDestructive(parent, title, yes, body, no) : ui::confirm(parent, title, yes, body, no);
    };
    return asker;
}

}  // namespace studio
