// The studio model's one store: sources, scenes, the extra streaming destinations and the programme
// and preview scene ids. Screens, the engine and the presenter change the model only through its
// operations; each change notifies (`changed()`, synchronously, inside the operation) and then
// writes the whole studio document under "studio_v1".
//
// Stream keys of the extra destinations live in the secure store (one entry per destination id),
// never in the document. A key still found in an older document is used, moved to the secure store,
// and taken out of the document only once the secure store has accepted it; while the secure store
// cannot be reached it stays where it was and the diagnostics log says why. A key edited or cleared
// here is never written into the document: a change the secure store could not carry out before
// the studio closed is kept by the store itself, where only the operator can read it, and carried
// out at the next start (SecureStore::finishAtQuit).
//
// Loading: `load()` reads the document on the calling thread, then the destinations' keys from the
// secure store; its QFuture finishes (on the calling thread's event loop) once they are in, right
// after the one notification of the load.
#pragma once

#include "models/channel.h"
#include "models/scene.h"
#include "models/source_def.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class SecureStore;

class StudioLibrary : public QObject {
    Q_OBJECT
public:
    // Keeps the secure store for the destinations' stream keys (the process-wide one when none).
    explicit StudioLibrary(SecureStore* secureStore = nullptr, QObject* parent = nullptr);
    ~StudioLibrary() override;

    QFuture<void> load();

    // Reading. Lists are copies; the records themselves are shared and may be changed only
    // inside editSource.
    QList<SourcePtr> sources() const { return sources_; }
    QList<ScenePtr> scenes() const { return scenes_; }
    QList<DestinationPtr> destinations() const { return destinations_; }
    // The lowerThird, ticker, clock and logo sources, in library order.
    QList<SourcePtr> overlays() const;
    SourcePtr source(const QString& id) const;
    std::optional<QString> program() const { return program_; }
    std::optional<QString> preview() const { return preview_; }
    ScenePtr programScene() const;
    ScenePtr previewScene() const;

    // Changing; each ends with a notification and a save.
    SourcePtr addSource(SourceType type, const QJsonObject& config = {}, const std::optional<QString>& name = {});
    void editSource(const SourcePtr& source, const std::function<void(SourceDef&)>& change);
    void editSource(const ScenePtr& scene, const std::function<void(SceneDef&)>& change);
    void editSource(const DestinationPtr& destination, const std::function<void(Destination&)>& change);
    // For edits that come in streams (a slider drag, typing): listeners are told at once, but the
    // document is written at most once per kCoalesceMs while the stream lasts. The last state is
    // always written: by the next write of any kind, by flush(), when the application quits and
    // when the library goes.
    static constexpr int kCoalesceMs = 250;
    void editSourceSoon(const SourcePtr& source, const std::function<void(SourceDef&)>& change);
    void editSourceSoon(const ScenePtr& scene, const std::function<void(SceneDef&)>& change);
    // Writes a document still waiting from editSourceSoon at once.
    void flush();
    bool writePending() const;
    // Also removes the source's layers from every scene.
    void removeSource(const SourcePtr& source);
    ScenePtr addScene(const QString& name, const QList<LayerDef>& layers = {});
    // Inserts "<name> copy" with copied layers right after `scene` (first when it is not here).
    ScenePtr duplicateScene(const ScenePtr& scene);
    // Does nothing while one scene or none is left.
    void removeScene(const ScenePtr& scene);
    // Moves the scene at `from` to where a drag to `to` puts it; positions outside the list are
    // ignored.
    void reorderScenes(int from, int to);
    void setProgram(const ScenePtr& scene);
    // A null scene clears the preview.
    void setPreview(const ScenePtr& scene);
    DestinationPtr addDestination(const QString& name, const QString& platform, const StreamTarget& target);
    // Also removes the destination's stream key from the secure store.
    void removeDestination(const DestinationPtr& destination);

    // The secure-store key that holds a destination's stream key.
    static QString streamKeyName(const QString& destinationId);

signals:
    void changed();

private:
    void seedDefaults();
    void notifyAndSave();
    void notifyAndSaveSoon();
    void writeDocument();
    // Brings the secure store in line with the destinations' current keys.
    void syncStreamKeys();
    // Reads the destinations' keys from the secure store; `finish` runs after the last answer.
    void readStreamKeys(const QList<DestinationPtr>& destinations, const std::function<void()>& finish);
    // Reads again the keys of destinations that have none (the secure store moved to a keyring).
    void readMissingStreamKeys();
    // The secure store holds the key last asked of a destination (`name`, its secure-store key)
    // now, at its first try or a later one: the document drops it.
    void streamKeyStored(const QString& name);
    bool hasDestination(const QString& id) const;
    // Names, by their destination, the stream key changes kept at the last quit that this start
    // could not carry out (SaveFailures).
    void nameKeptChanges();

    SecureStore* secure_ = nullptr;
    QTimer* writeTimer_ = nullptr;
    bool loaded_ = false;
    QList<SourcePtr> sources_;
    QList<ScenePtr> scenes_;
    QList<DestinationPtr> destinations_;
    std::optional<QString> program_;
    std::optional<QString> preview_;

    // Keys read from an older document that the secure store has not accepted yet: they stay in
    // the document, as they were found (destination id to key).
    QHash<QString, QString> documentKeys_;
    // What the secure store is known to hold for each destination ("" for nothing).
    QHash<QString, QString> securedKeys_;
    // Destinations whose key is being written or removed right now, with the number of requests on their way.
    QHash<QString, int> keyWritesInFlight_;
    // The key last asked of the secure store for each destination ("" for a removal).
    QHash<QString, QString> keysAsked_;
    // Destinations whose failure to store their key has been logged (logged once until it works).
    QSet<QString> keyFailuresLogged_;
};
