// The extra streaming destinations that receive the same programme as the operator's channel:
// one card each with its state while on air, an on/off switch, and the add/edit dialog.
#pragma once

#include "screens/account/destination_dialog.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <functional>

class QPushButton;

class DestinationsScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit DestinationsScreen(AppServices& services, QWidget* parent = nullptr);

    // Opens the dialog for `existing` (none: a new destination) and applies its answer.
    void openDialog(const DestinationPtr& existing);
    // What the dialog's answer does.
    void apply(const DestinationPtr& existing, DestinationDialog::Answer answer, const destinations::DialogValues& values);

    // Asks before a destination is deleted; replaceable for tests.
    std::function<bool(const Destination&)> confirmDelete;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QString signature() const;
    void rebuild();
    bool onAir() const;
    // After a change while on air: the running broadcast keeps what it started with.
    void noteIfOnAir();

    AppServices& services_;
    QString shown_;
    QWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
};
