// The streaming platforms offered when an operator types a destination by hand: the manual
// connection page and the multistream destinations use the same table.
#pragma once

#include <QList>
#include <QString>

struct DestinationPreset {
    QString key;     // "youtube", "facebook", "twitch", "custom"
    QString label;   // shown as written
    QString ingest;  // the platform's ingest address; empty for "custom"
};

// In the order they are offered.
const QList<DestinationPreset>& destinationPresets();
// The preset with `key`; the custom preset for an unknown key.
const DestinationPreset& presetFor(const QString& key);
// True when `name` is the label of any preset (a name the operator has not typed).
bool isPresetLabel(const QString& name);
