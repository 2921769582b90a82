/*
 * Checks which page the app opens on for a given set of start-up facts. A table of inputs and
 * expected routes is run through chooseRoute, and some of its rows settle which rule wins when
 * several apply. The nine facts travel as plain bools through in(), so a row can be read only with
 * the order of its parameters at hand.
 */
#include "screens/root/root_route.h"

#include <gtest/gtest.h>

namespace {

// loaded = session and lock loaded; then intro seen, onboarded, token, manual, pin, locked, selected.
RouteInputs in(bool sessionLoaded, bool lockLoaded, bool introSeen, bool onboarded, bool token, bool manual, bool pin,
               bool locked, bool selected) {
    // The values go on by position: swapping two of them here, or in a row below, still compiles
    // and quietly tests another case.
    return {sessionLoaded, lockLoaded, introSeen, onboarded, token, manual, pin, locked, selected};
}

TEST(RootRoute, RulesAndPrecedence) {
    // Rows with competing facts fix the order of the rules: "intro comes before the lock" has pin
    // and locked set but neither introSeen nor onboarded, and expects intro.
    const struct { const char* what; RouteInputs inputs; RootRoute route; } cases[] = {
        {"nothing loaded", in(false, false, false, false, false, false, false, false, false), RootRoute::progress},
        {"lock not loaded", in(true, false, true, true, true, false, false, false, true), RootRoute::progress},
        {"session not loaded, even locked", in(false, true, true, true, true, false, true, true, true), RootRoute::progress},
        {"first start", in(true, true, false, false, false, false, false, false, false), RootRoute::intro},
        {"intro comes before the lock", in(true, true, false, false, false, false, true, true, false), RootRoute::intro},
        {"onboarded skips the intro", in(true, true, false, true, true, false, false, false, true), RootRoute::studio},
        {"locked whatever the channel", in(true, true, true, true, true, false, true, true, false), RootRoute::lock},
        {"locked with a selected channel", in(true, true, true, true, true, false, true, true, true), RootRoute::lock},
        {"a PIN that is not locked", in(true, true, true, true, true, false, true, false, true), RootRoute::studio},
        {"locked without a PIN", in(true, true, true, true, true, false, false, true, true), RootRoute::studio},
        {"intro seen, no account", in(true, true, true, false, false, false, false, false, false), RootRoute::welcome},
        {"onboarded mark only", in(true, true, true, true, false, false, false, false, false), RootRoute::welcome},
        {"manual channel, not selected", in(true, true, true, true, false, true, false, false, false), RootRoute::channelPicker},
        {"token, no channels", in(true, true, true, true, true, false, false, false, false), RootRoute::channelPicker},
        {"manual channel selected", in(true, true, true, true, false, true, false, false, true), RootRoute::studio},
        {"everything set", in(true, true, true, true, true, true, false, false, true), RootRoute::studio},
    };
    // Routes are compared by name so that a failure prints words, and EXPECT lets the remaining
    // rows run after one has failed.
    for (const auto& c : cases) EXPECT_EQ(routeName(chooseRoute(c.inputs)), routeName(c.route)) << c.what;
}

}  // namespace
