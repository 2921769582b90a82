// Which gestures leave which top page, and which events are those gestures.
#include "ui/shell/page_back.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using page_back::Gesture;
using page_back::TopPage;

// Two tables check the two steps from an input event to leaving a page. The second test feeds raw
// Qt events to gestureOf(), which reduces each to escape, mouseBack or none. The first hands such
// gestures to leaves(), with the page's depth in the stack and two flags, one for a visible back
// control and one for a back hidden on purpose. Either flag, or a depth of 1, keeps the page
// whichever gesture comes.
TEST(PageBack, OnlyAPushedPageWithoutABackControlIsLeftByEscapeOrTheMouseBackButton) {
    const struct {
        const char* name;
        Gesture gesture;
        TopPage page;
        bool leaves;
    } cases[] = {
        {"sign-in over the picker, Escape", Gesture::escape, {2, false, false}, true},
        {"sign-in over the picker, mouse back", Gesture::mouseBack, {2, false, false}, true},
        {"sign-in deeper in the stack", Gesture::escape, {3, false, false}, true},
        {"another key or button", Gesture::none, {2, false, false}, false},
        {"the first page", Gesture::escape, {1, false, false}, false},
        {"the first page, mouse back", Gesture::mouseBack, {1, false, false}, false},
        {"a page with its back control", Gesture::escape, {2, true, false}, false},
        {"a page with its back control, mouse back", Gesture::mouseBack, {2, true, false}, false},
        {"first-run PIN set-up (back hidden on purpose)", Gesture::escape, {2, false, true}, false},
        {"first-run PIN set-up, mouse back", Gesture::mouseBack, {2, false, true}, false},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it, and the name
    // tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(page_back::leaves(c.gesture, c.page), c.leaves) << c.name;
}

TEST(PageBack, EscapeAloneAndTheBackButtonPressAreTheGestures) {
    const QPointF at(10, 10);
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The keypad modifier tells where a key sits, not that a second key is held, so it must not
    // disqualify Escape as Shift does. A plain comparison with NoModifier would fail this row.
    const QKeyEvent keypadEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::KeypadModifier);
    const QKeyEvent shiftEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    // The last argument marks an auto-repeat. Nothing else differs from the first Escape, so
    // holding the key down must not count as a further gesture.
    const QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    const QKeyEvent released(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    const QKeyEvent altLeft(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier);
    const QMouseEvent back(QEvent::MouseButtonPress, at, at, Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    // On a release, the button that changed is still BackButton but no longer among those held,
    // hence NoButton. Only the press counts, so one click yields one gesture.
    const QMouseEvent backUp(QEvent::MouseButtonRelease, at, at, Qt::BackButton, Qt::NoButton, Qt::NoModifier);
    const QMouseEvent left(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    const QMouseEvent forward(QEvent::MouseButtonPress, at, at, Qt::ForwardButton, Qt::ForwardButton, Qt::NoModifier);
    const struct {
        const char* name;
        const QEvent* event;
        Gesture gesture;
    } cases[] = {
        {"Escape", &escape, Gesture::escape},
        {"Escape on the keypad", &keypadEscape, Gesture::escape},
        {"Shift+Escape", &shiftEscape, Gesture::none},
        {"Escape held down", &repeated, Gesture::none},
        {"Escape let go", &released, Gesture::none},
        {"Alt+Left", &altLeft, Gesture::none},
        {"back button pressed", &back, Gesture::mouseBack},
        {"back button let go", &backUp, Gesture::none},
        {"left button", &left, Gesture::none},
        {"forward button", &forward, Gesture::none},
    };
    for (const auto& c : cases) EXPECT_EQ(page_back::gestureOf(c.event), c.gesture) << c.name;
}
