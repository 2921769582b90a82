/*
 * Plain functions from the sender's state, a slot flag and a frame count to what the page shows;
 * they keep nothing between calls, so the caller passes current values at each redraw.
 */
#include "screens/media/sender_screen_model.h"

#include "ui/text/strings.h"

namespace sender_screen {

bool showsSendingView(SendState state, bool feedHasSlot) { return state == SendState::streaming && feedHasSlot; }

QString connectButtonText(SendState state) {
    return state == SendState::connecting ? t("Connecting…") : t("Connect");
}

bool connectButtonEnabled(SendState state) { return state != SendState::connecting; }

QString sentText(int sent) { return countText("{n} frame sent", "{n} frames sent", sent, false); }

QString addressHint() { return QStringLiteral("192.168.1.20:8787"); }

}  // namespace sender_screen
