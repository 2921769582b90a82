/*
 * Keeps the table of platforms in a function-local static and searches it by key or by label.
 */
#include "screens/account/destination_presets.h"

const QList<DestinationPreset>& destinationPresets() {
    static const QList<DestinationPreset> presets = {
        {QStringLiteral("youtube"), QStringLiteral("YouTube"), QStringLiteral("rtmp://a.rtmp.youtube.com/live2")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook"), QStringLiteral("rtmps://live-api-s.facebook.com:443/rtmp/")},
        {QStringLiteral("twitch"), QStringLiteral("Twitch"), QStringLiteral("rtmp://live.twitch.tv/app")},
        {QStringLiteral("custom"), QStringLiteral("Custom RTMP"), QString()},
    };
    return presets;
}

const DestinationPreset& presetFor(const QString& key) {
    for (const DestinationPreset& p : destinationPresets())
        if (p.key == key) return p;
    // An unknown key ends up here, so the custom entry must stay last in the table.
    return destinationPresets().last();
}

// The match is exact: "YouTube" counts as a label, "youtube" does not.
bool isPresetLabel(const QString& name) {
    for (const DestinationPreset& p : destinationPresets())
        if (p.label == name) return true;
    return false;
}
