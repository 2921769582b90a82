/*
 * Turns a key press into a studio shortcut without side effects: the caller carries out what comes
 * back. shortcutFor checks the modifiers first, then asks digitOf for a scene position, and only
 * then looks at the letter keys.
 */
#include "screens/studio/studio_shortcuts.h"

#include <algorithm>

namespace studio {

int digitOf(const KeyInput& input) {
    if (input.nativeScanCode != 0) {
        // Key code 13 gives 13 - 10 + 1 = 4. Any other native code ends the search at 0, so a
        // keypad digit never falls through to the logical test below.
        if (input.nativeScanCode >= kDigitOneKeyCode && input.nativeScanCode <= kDigitNineKeyCode)
            return int(input.nativeScanCode - kDigitOneKeyCode) + 1;
        return 0;
    }
    if (input.modifiers & Qt::KeypadModifier) return 0;
    if (input.key >= Qt::Key_1 && input.key <= Qt::Key_9) return input.key - Qt::Key_0;
    return 0;
}

Shortcut shortcutFor(const KeyInput& input, int sceneCount) {
    const Qt::KeyboardModifiers mods = input.modifiers & ~Qt::KeypadModifier;
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier))) return {};
    const bool shift = mods & Qt::ShiftModifier;

    const int digit = digitOf(input);
    if (digit > 0) {
        // With 3 scenes, Ctrl+4 does nothing, while Ctrl+Shift+2 puts scene 2 on preview.
        if (digit > std::min(sceneCount, 9)) return {};
        return {shift ? ShortcutAction::previewScene : ShortcutAction::takeScene, digit};
    }
    // Digits have already returned above, so a held digit does repeat; that only asks for the same
    // scene again.
    if (shift || input.autoRepeat) return {};
    switch (input.key) {
    case Qt::Key_T: return {ShortcutAction::takePreview, 0};
    case Qt::Key_M: return {ShortcutAction::toggleMute, 0};
    case Qt::Key_R: return {ShortcutAction::toggleRecord, 0};
    case Qt::Key_Space: return {ShortcutAction::togglePlay, 0};
    default: return {};
    }
}

}  // namespace studio
