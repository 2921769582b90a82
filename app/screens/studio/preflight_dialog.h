#pragma once

#include "screens/studio/on_air_rules.h"
#include "services/engine/broadcast_state.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

namespace studio {

// "Before you go live": the pre-flight warnings as a checklist with "Cancel", "Go live anyway"
// (only without a blocking warning) and "Turn mic on & go" (only with a "mic" warning).
class PreflightDialog : public QDialog {
    Q_OBJECT
public:
    PreflightDialog(const QList<PreflightIssue>& issues, QWidget* parent = nullptr);
    // The button pressed; none when the dialog was closed another way.
    std::optional<PreflightAnswer> answer() const { return answer_; }

private:
    std::optional<PreflightAnswer> answer_;
};

// Shows the dialog and waits for it. Tests put their own answer in place.
using PreflightAsker = std::function<std::optional<PreflightAnswer>(QWidget* parent, const QList<PreflightIssue>& issues)>;
PreflightAsker& preflightAsker();

// Asks "yes or no" with the kit's confirmation (title, confirming text, body, cancelling
// text; a destructive one defaults to the cancelling answer). Tests put their own answer in place.
using ConfirmAsker = std::function<bool(QWidget* parent, const QString& title, const QString& yes, const QString& body,
                                        const QString& no, bool destructive)>;
ConfirmAsker& confirmAsker();

}  // namespace studio
