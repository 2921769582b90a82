#include "screens/account/channel_picker_slot.h"

#include "screens/root/pending_page.h"

namespace account {
QWidget* makeChannelPicker(AppServices& services, bool, QWidget* parent) {
    return new PendingPage(PendingPage::Kind::channelPicker, services, parent);
}
}  // namespace account
