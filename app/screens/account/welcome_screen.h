// The first page for an operator who is not set up yet: the two ways in, signing in to a panel
// account or entering server details by hand.
#pragma once

#include "screens/account/account_ui.h"
#include "ui/shell/app_services.h"

class WelcomeScreen : public account_ui::ColumnPage {
    Q_OBJECT
public:
    explicit WelcomeScreen(AppServices& services, QWidget* parent = nullptr);

private:
    AppServices& services_;
};
