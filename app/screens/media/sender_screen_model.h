// What the sending page shows, decided apart from its widgets. Texts come out in the interface
// language.
#pragma once

#include "services/remote_camera/remote_camera_sender.h"

#include <QString>

namespace sender_screen {

// The sending view (monitor, count, Stop) while streaming with a feed that has a native slot;
// the form otherwise.
bool showsSendingView(SendState state, bool feedHasSlot);

// "Connecting…" while connecting, else "Connect".
QString connectButtonText(SendState state);
bool connectButtonEnabled(SendState state);

// "{n} frames sent".
QString sentText(int sent);

// The computer-address field's hint: a sample private address with the link's port.
QString addressHint();

}  // namespace sender_screen
