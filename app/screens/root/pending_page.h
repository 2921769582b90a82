#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>

// The first pages of the account flow (intro, lock, welcome, channel picker) until their
// screens are built: the brand, the page's heading and a line saying the page is not ready.
// The intro's "Next" already marks the intro as seen so a first start can move on.
class PendingPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { intro, lock, welcome, channelPicker };
    PendingPage(Kind kind, AppServices& services, QWidget* parent = nullptr);
};
