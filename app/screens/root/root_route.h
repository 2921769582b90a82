#pragma once

#include <QString>

// Which first page the root shows. Rules, first match wins:
//   1. session or lock not loaded yet          -> progress (spinner only)
//   2. intro not seen and not onboarded        -> intro
//   3. a PIN is set and the app is locked      -> lock
//   4. not onboarded, or no token and no manual destination -> welcome
//   5. no selected channel                     -> channel picker (as the first page)
//   6. otherwise                               -> studio
enum class RootRoute { progress, intro, lock, welcome, channelPicker, studio };

struct RouteInputs {
    bool sessionLoaded = false;
    bool lockLoaded = false;
    bool introSeen = false;
    bool onboarded = false;
    bool hasToken = false;
    bool hasManualChannel = false;
    bool hasPin = false;
    bool locked = false;
    bool hasSelectedChannel = false;
};

RootRoute chooseRoute(const RouteInputs& in);
QString routeName(RootRoute route);
