// The product, its maker, the engine's version, and the ways back into the guided tour and to
// the diagnostics page.
#pragma once

#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

class QLabel;

class AboutScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit AboutScreen(AppServices& services, QWidget* parent = nullptr);

    QString versionText() const;

private:
    void refresh();

    AppServices& services_;
    QLabel* version_ = nullptr;
};
