// The studio document: the whole studio model (sources, scenes, extra destinations, programme and
// preview scene ids) as the one JSON text stored under the preference key "studio_v1".
#pragma once

#include "models/channel.h"
#include "models/scene.h"
#include "models/source_def.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

struct StudioDocument {
    static constexpr const char* kPreferenceKey = "studio_v1";

    QList<SourcePtr> sources;
    QList<ScenePtr> scenes;
    // Stream keys are filled in only when the stored text still held them (older documents).
    QList<DestinationPtr> destinations;
    std::optional<QString> program;
    std::optional<QString> preview;

    // Reads as much of `text` as can be read, in the order sources, scenes, destinations,
    // programme, preview: the first failure (bad JSON, a value of the wrong type, a record that
    // does not decode) ends the reading there and keeps what came before it.
    static StudioDocument decode(const QString& text);

    // The document text. Destinations are written without their stream keys, except those listed
    // in `keptStreamKeys` (destination id to key): keys that have not reached the secure store yet.
    QString encode(const QHash<QString, QString>& keptStreamKeys = {}) const;
};
