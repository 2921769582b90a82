// What the lock page shows while the saved PIN cannot be read: why, or that the keyring is being
// asked again, and whether "Try again" can be pressed. A question to a keyring that does not
// answer lasts a few seconds; meanwhile the page says so and the button waits for the answer.
#pragma once

#include <QString>

struct LockUnreadableView {
    QString message;
    bool retryEnabled = true;
    bool danger = true;  // the message is a failure, not a step under way
};

// `checking`: a load runs ("Try again", or the store's own question when a keyring answered late)
// and has not finished. `settingsFile`: the settings file holding the PIN mark, as shown.
LockUnreadableView lockUnreadableView(bool lockDataDamaged, bool checking, const QString& settingsFile);
