#pragma once

#include <Qt>

// The studio's keyboard shortcuts, all with Control held and neither Alt nor the system key:
// Ctrl+T take the preview, Ctrl+M microphone mute, Ctrl+R record, Ctrl+Space deck play/pause,
// Ctrl+1..9 take the scene at that position, Ctrl+Shift+1..9 put it on preview.
//
// Digits are the main keyboard row's physical keys (X key codes 10 to 18), so they work with
// Shift held and on keyboards whose digit row needs Shift (French). Without a native key code
// (no X server) the logical digit keys stand in. The toggles never act on a key's auto-repeat:
// holding the key down does not flip the state back.
namespace studio {

enum class ShortcutAction { none, takePreview, toggleMute, toggleRecord, togglePlay, takeScene, previewScene };

struct KeyInput {
    int key = 0;                  // Qt::Key
    quint32 nativeScanCode = 0;   // X key code; 0 when the platform gives none
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
};

struct Shortcut {
    ShortcutAction action = ShortcutAction::none;
    int position = 0;  // 1-based scene position for takeScene and previewScene

    bool operator==(const Shortcut&) const = default;
};

// X key codes of the main row's 1 and 9.
inline constexpr quint32 kDigitOneKeyCode = 10;
inline constexpr quint32 kDigitNineKeyCode = 18;

// The main-row digit 1..9 the key stands for, or 0.
int digitOf(const KeyInput& input);

// What the key does with `sceneCount` scenes in the studio (positions beyond min(sceneCount, 9)
// do nothing).
Shortcut shortcutFor(const KeyInput& input, int sceneCount);

}  // namespace studio
