// The studio document: the whole studio model (sources, scenes, extra destinations, programme and
// preview scene ids) as the one JSON text stored under the preference key "studio_v1".
#pragma once

#include "models/channel.h"
#include "models/scene.h"
#include "models/source_def.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct StudioDocument {
    static constexpr const char* kPreferenceKey = "studio_v1";

    QList<SourcePtr> sources;
    QList<ScenePtr> scenes;
    // Stream keys are filled in only when the stored text still held them (older documents).
    QList<DestinationPtr> destinations;
    std::optional<QString> program;
    std::optional<QString> preview;

    // What could not be read, one line each; empty when the whole text was read.
    QStringList problems;

    // Reads as much of `text` as can be read. A source, scene or destination that does not decode
    // is left out, and so is a layer that does not decode (its scene stays); a list, programme or
    // preview of the wrong type reads as absent. Each is named in `problems`. A text that is not
    // a JSON object gives an empty document with its one problem.
    static StudioDocument decode(const QString& text);

    // The document text. Destinations are written without their stream keys, except those listed
    // in `keptStreamKeys` (destination id to key): keys that have not reached the secure store yet.
    QString encode(const QHash<QString, QString>& keptStreamKeys = {}) const;
};
