/*
 * Creates the picker behind a plain QWidget pointer, so callers need not include its class.
 */
#include "screens/account/channel_picker_slot.h"

#include "screens/account/channel_picker_screen.h"

namespace account {
QWidget* makeChannelPicker(AppServices& services, bool pushed, QWidget* parent) {
    return new ChannelPickerScreen(services, pushed, parent);
}
}  // namespace account
