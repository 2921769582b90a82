/*
 * Checks a pure table of key presses against the studio shortcut each should give. Every row goes
 * through `shortcutFor` with a scene count, and the answer is compared whole, action and number
 * together. Rows share no state, so their order is free.
 */
#include "screens/studio/studio_shortcuts.h"

#include <gtest/gtest.h>

using namespace studio;

namespace {

const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

struct Case {
    const char* name;
    // In order: the Qt key, the key code, the modifiers, and whether the key is being held. With a
    // code present the digit comes from it, not from the Qt key: `Key_Ampersand` with code 10
    // still takes scene 1. Code 0 means none, and the Qt key decides.
    KeyInput input;
    // Upper limit for the digits: code 13 is the 4 key, so with 3 scenes it gives nothing.
    int scenes;
    // Left as `{}` in a row, this is a default `Shortcut`, the answer for a press that does
    // nothing.
    Shortcut want;
};

}  // namespace

TEST(StudioShortcuts, Table) {
    using A = ShortcutAction;
    // Rows are filled by position, so a field added to or moved in `Case` or `KeyInput` shifts
    // them all. Held toggles expect nothing, while a held digit still repeats its take.
    const Case cases[] = {
        {"ctrl+T takes the preview", {Qt::Key_T, 28, ctrl, false}, 3, {A::takePreview, 0}},
        {"ctrl+M toggles the mic", {Qt::Key_M, 58, ctrl, false}, 3, {A::toggleMute, 0}},
        {"ctrl+R records", {Qt::Key_R, 27, ctrl, false}, 3, {A::toggleRecord, 0}},
        {"ctrl+space plays", {Qt::Key_Space, 65, ctrl, false}, 3, {A::togglePlay, 0}},
        {"T alone does nothing", {Qt::Key_T, 28, Qt::NoModifier, false}, 3, {}},
        {"ctrl+alt+T does nothing", {Qt::Key_T, 28, ctrl | Qt::AltModifier, false}, 3, {}},
        {"ctrl+meta+T does nothing", {Qt::Key_T, 28, ctrl | Qt::MetaModifier, false}, 3, {}},
        {"ctrl+shift+T does nothing", {Qt::Key_T, 28, ctrlShift, false}, 3, {}},
        {"held ctrl+M does not flip back", {Qt::Key_M, 58, ctrl, true}, 3, {}},
        {"held ctrl+R does not flip back", {Qt::Key_R, 27, ctrl, true}, 3, {}},
        {"held ctrl+space does not flip back", {Qt::Key_Space, 65, ctrl, true}, 3, {}},
        {"held ctrl+T does not swap back", {Qt::Key_T, 28, ctrl, true}, 3, {}},
        {"ctrl+1 by key code takes scene 1", {Qt::Key_1, 10, ctrl, false}, 3, {A::takeScene, 1}},
        {"ctrl+3 takes scene 3", {Qt::Key_3, 12, ctrl, false}, 3, {A::takeScene, 3}},
        {"ctrl+4 with three scenes does nothing", {Qt::Key_4, 13, ctrl, false}, 3, {}},
        {"ctrl+shift+4 with three scenes does nothing", {Qt::Key_Dollar, 13, ctrlShift, false}, 3, {}},
        {"ctrl+shift+1 previews, whatever the shifted key reads", {Qt::Key_Exclam, 10, ctrlShift, false}, 3,
         {A::previewScene, 1}},
        {"French row: ctrl+& is the 1 key", {Qt::Key_Ampersand, 10, ctrl, false}, 3, {A::takeScene, 1}},
        {"ctrl+9 with twelve scenes", {Qt::Key_9, 18, ctrl, false}, 12, {A::takeScene, 9}},
        {"ctrl+0 is not a scene", {Qt::Key_0, 19, ctrl, false}, 12, {}},
        {"held ctrl+2 repeats the take", {Qt::Key_2, 11, ctrl, true}, 3, {A::takeScene, 2}},
        {"keypad 1 is not the main row", {Qt::Key_1, 87, ctrl | Qt::KeypadModifier, false}, 3, {}},
        {"no key code: the logical digit", {Qt::Key_2, 0, ctrl, false}, 3, {A::takeScene, 2}},
        {"no key code: keypad digits do nothing", {Qt::Key_2, 0, ctrl | Qt::KeypadModifier, false}, 3, {}},
        {"ctrl+alt+1 does nothing", {Qt::Key_1, 10, ctrl | Qt::AltModifier, false}, 3, {}},
        {"no scenes: no digit shortcut", {Qt::Key_1, 10, ctrl, false}, 0, {}},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the name tells
        // which row failed.
        EXPECT_EQ(shortcutFor(c.input, c.scenes), c.want) << c.name;
    }
}
