// The list of bumpers: one card each with its schedule as pills, a live countdown to its next
// firing and a switch; "Add bumper" makes one and opens its editor.
#pragma once

#include "services/playout/bumper.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <QTimer>

class FloatingButton;

class BumpersScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit BumpersScreen(AppServices& services, QWidget* parent = nullptr);

    // Makes "Ident <n>" and opens its editor.
    void create();
    void openEditor(const BumperPtr& bumper);

private:
    void rebuild();
    QString stateKey() const;
    QWidget* buildCard(const BumperPtr& bumper);
    QWidget* buildEmpty();

    AppServices& services_;
    QWidget* content_ = nullptr;
    FloatingButton* fab_ = nullptr;
    QString shownKey_;
    QTimer tick_;
};
