/*
 * Turns a snapshot of flags into a route through ordered early returns, and a route into its text
 * name; neither function keeps state.
 */
#include "screens/root/root_route.h"

RootRoute chooseRoute(const RouteInputs& in) {
    if (!in.sessionLoaded || !in.lockLoaded) return RootRoute::progress;
    if (!in.introSeen && !in.onboarded) return RootRoute::intro;
    if (in.hasPin && in.locked) return RootRoute::lock;
    // An onboarded user with a manual channel but no token passes this test and goes on to the
    // channel check.
    if (!in.onboarded || (!in.hasToken && !in.hasManualChannel)) return RootRoute::welcome;
    if (!in.hasSelectedChannel) return RootRoute::channelPicker;
    return RootRoute::studio;
}

QString routeName(RootRoute route) {
    switch (route) {
    case RootRoute::progress: return QStringLiteral("progress");
    case RootRoute::intro: return QStringLiteral("intro");
    case RootRoute::lock: return QStringLiteral("lock");
    case RootRoute::welcome: return QStringLiteral("welcome");
    case RootRoute::channelPicker: return QStringLiteral("channelPicker");
    case RootRoute::studio: return QStringLiteral("studio");
    }
    return {};
}
