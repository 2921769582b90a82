#pragma once

#include "ui/shell/app_services.h"

class QWidget;

namespace account {
// The channel picker: in place of the studio while no channel is selected (`pushed` false), or
// pushed from the studio's app bar (`pushed` true).
QWidget* makeChannelPicker(AppServices& services, bool pushed, QWidget* parent = nullptr);
}  // namespace account
