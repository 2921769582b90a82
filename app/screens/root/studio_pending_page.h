#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>

// The studio's place until the studio screen is built: the app bar with the selected channel's
// badge, name and on-air state, over an empty canvas that says the studio is not ready.
class StudioPendingPage : public QWidget {
    Q_OBJECT
public:
    explicit StudioPendingPage(AppServices& services, QWidget* parent = nullptr);
};
