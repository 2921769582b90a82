#include "services/store/studio_library.h"

#include "models/drag_index.h"
#include "models/studio_document.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/quit_flushes.h"
#include "services/store/save_failures.h"
#include "services/store/secure_store.h"
#include "services/store/stored_data_backup.h"

#include <QPromise>
#include <QFuture>
#include <memory>

namespace {

LayerDef fullLayer(const QString& source, LayerFit fit) {
    LayerDef layer;
    layer.source = source;
    layer.fit = static_cast<int>(fit);
    return layer;
}

QString quoted(const QString& name) { return QStringLiteral("\"") + name + QStringLiteral("\""); }

}  // namespace

StudioLibrary::StudioLibrary(SecureStore* secureStore, QObject* parent)
    : QObject(parent), secure_(secureStore ? secureStore : &SecureStore::instance()), writeTimer_(new QTimer(this)) {
    writeTimer_->setSingleShot(true);
    writeTimer_->setInterval(kCoalesceMs);
    connect(writeTimer_, &QTimer::timeout, this, &StudioLibrary::writeDocument);
    // The library lives as long as the process; the last streamed edit is written on the way out.
    // A stream key the secrets step could not store is kept by the secure store, never here.
    quit_flushes::add(quit_flushes::Kind::studioLibrary, this, [this] { flush(); });
    // A keyring that answered late now holds the stream keys the private file could not give.
    connect(secure_, &SecureStore::locationChosen, this, [this] {
        if (loaded_ && secure_->location() == SecureStoreLocation::keyring) readMissingStreamKeys();
    });
    // A key the store refused at first and stored when it tried again leaves the document too.
    connect(secure_, &SecureStore::stored, this, &StudioLibrary::streamKeyStored);
    // A stream key change kept at the last quit that this start could not carry out is told with
    // the destination it concerns.
    connect(secure_, &SecureStore::notCarriedOut, this, &StudioLibrary::nameKeptChanges);
}

StudioLibrary::~StudioLibrary() { flush(); }

void StudioLibrary::flush() {
    if (!writeTimer_->isActive()) return;
    writeTimer_->stop();
    writeDocument();
}

bool StudioLibrary::writePending() const { return writeTimer_->isActive(); }

QString StudioLibrary::streamKeyName(const QString& destinationId) {
    return QStringLiteral("destination_stream_key/") + destinationId;
}

// ---- loading ----

QFuture<void> StudioLibrary::load() {
    PreferenceStore& store = PreferenceStore::instance();
    const QString key = QString::fromLatin1(StudioDocument::kPreferenceKey);
    // A document that could not be read whole is kept aside, then written again from what was
    // read, so that the next start reads it cleanly.
    bool keptAside = false;
    if (const std::optional<QString> text = store.getString(key)) {
        StudioDocument doc = StudioDocument::decode(*text);
        if (!doc.problems.isEmpty()) {
            keepUnreadableText(store, key, *text, doc.problems.join(QStringLiteral("; ")),
                               QString::fromLatin1(stored_data::kStudioLibrary));
            keptAside = true;
        }
        sources_ = doc.sources;
        scenes_ = doc.scenes;
        destinations_ = doc.destinations;
        program_ = doc.program;
        preview_ = doc.preview;
    } else if (store.contains(key)) {
        keepUnreadableTexts(store, key, store.getStringList(key).value_or(QStringList()), QStringLiteral("not a text"),
                            QString::fromLatin1(stored_data::kStudioLibrary));
        keptAside = true;
    }
    if (sources_.isEmpty() && scenes_.isEmpty()) seedDefaults();
    if (!program_ && !scenes_.isEmpty()) program_ = scenes_.first()->id;

    QList<DestinationPtr> toRead;
    for (const DestinationPtr& d : destinations_) {
        if (!d->target.streamKey.isEmpty()) {
            documentKeys_.insert(d->id, d->target.streamKey);
            Diagnostics::instance().addSecret(d->target.streamKey);
        } else {
            toRead.append(d);
        }
    }
    if (keptAside) writeDocument();
    // The secure store may have told already, before the destinations were known.
    nameKeptChanges();

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    auto finish = [this, promise] {
        loaded_ = true;
        emit changed();
        promise->finish();
        // Keys still in an older document move to the secure store now.
        syncStreamKeys();
    };
    if (toRead.isEmpty()) {
        finish();
        return done;
    }

    readStreamKeys(toRead, finish);
    return done;
}

void StudioLibrary::readStreamKeys(const QList<DestinationPtr>& destinations, const std::function<void()>& finish) {
    auto remaining = std::make_shared<int>(static_cast<int>(destinations.size()));
    for (const DestinationPtr& d : destinations) {
        secure_->read(streamKeyName(d->id)).then(this, [this, d, remaining, finish](const SecureStoreResult& r) {
            if (r.ok) {
                securedKeys_.insert(d->id, r.found ? r.value : QString());
                if (r.found && d->target.streamKey.isEmpty()) {
                    d->target.streamKey = r.value;
                    Diagnostics::instance().addSecret(r.value);
                }
            } else {
                dlog(QStringLiteral("studio: could not read the stream key of destination ") + quoted(d->name) +
                     QStringLiteral(" from the secure store: ") + r.error);
            }
            if (--*remaining == 0) finish();
        });
    }
}

void StudioLibrary::readMissingStreamKeys() {
    QList<DestinationPtr> missing;
    for (const DestinationPtr& d : destinations_)
        if (d->target.streamKey.isEmpty() && !keyWritesInFlight_.contains(d->id)) missing.append(d);
    if (missing.isEmpty()) return;
    readStreamKeys(missing, [this] {
        emit changed();
        syncStreamKeys();
    });
}

void StudioLibrary::streamKeyStored(const QString& name) {
    const QString prefix = streamKeyName(QString());
    if (!name.startsWith(prefix)) return;
    const QString id = name.mid(prefix.size());
    const auto asked = keysAsked_.constFind(id);
    if (asked == keysAsked_.constEnd() || !hasDestination(id)) return;
    securedKeys_.insert(id, asked.value());
    keyFailuresLogged_.remove(id);
    if (documentKeys_.remove(id) > 0) writeDocument();
}

void StudioLibrary::nameKeptChanges() {
    const QString prefix = streamKeyName(QString());
    for (const KeptChangeNotCarriedOut& kept : SaveFailures::instance().keptChangesNotCarriedOut()) {
        if (!kept.destination.isEmpty() || !kept.key.startsWith(prefix)) continue;
        for (const DestinationPtr& d : destinations_)
            if (d->id == kept.key.mid(prefix.size()))
                SaveFailures::instance().notCarriedOut(KeptChangeNotCarriedOut{kept.key, kept.removal, d->name});
    }
}

void StudioLibrary::seedDefaults() {
    auto add = [this](SourceType type, const QString& name, const QJsonObject& config) {
        auto source = std::make_shared<SourceDef>(SourceDef::newId(), name, type, config);
        sources_.append(source);
        return source;
    };
    const SourcePtr camera = add(SourceType::camera, "Camera", {{"facing", "back"}, {"mirror", false}});
    const SourcePtr screen = add(SourceType::screen, "Screen", {{"mode", 0}, {"index", 0}, {"cursor", true}});
    const SourcePtr deck = add(SourceType::mediaDeck, "Media deck", {});
    const SourcePtr startingSoon = add(SourceType::holding, "Starting soon",
                                       {{"title", "Starting soon"},
                                        {"subtitle", "We'll be live in a moment"},
                                        {"argb", qint64(0xFF0A1830)},
                                        {"showLogo", true}});
    const SourcePtr rightBack = add(SourceType::holding, "Be right back",
                                    {{"title", "Be right back"},
                                     {"subtitle", "Stay tuned"},
                                     {"argb", qint64(0xFF16243B)},
                                     {"showLogo", true}});
    add(SourceType::logo, "Logo", {{"path", ""}, {"opacity", 0.9}, {"corner", 1}, {"visible", true}});
    add(SourceType::lowerThird, "Lower third",
        {{"title", ""}, {"subtitle", ""}, {"argb", qint64(0xFFFFBF00)}, {"style", "modern"}, {"visible", false}});
    add(SourceType::ticker, "Ticker", {{"text", ""}, {"argb", qint64(0xFF120D07)}, {"speed", 120}, {"visible", false}});
    add(SourceType::clock, "Clock", {{"format", "24h"}, {"showDate", false}, {"visible", false}});

    auto scene = [this](const QString& name, const QList<LayerDef>& layers) {
        auto s = std::make_shared<SceneDef>(SourceDef::newId(), name, layers);
        scenes_.append(s);
        return s;
    };
    scene("Camera", {fullLayer(camera->id, LayerFit::cover)});
    scene("Screen", {fullLayer(screen->id, LayerFit::contain)});
    const auto pip = pipLayout(PipPreset::cameraOverScreen, screen->id, camera->id);
    scene("Screen + camera", {pip.first, *pip.second});
    scene("Media deck", {fullLayer(deck->id, LayerFit::contain)});
    const ScenePtr soon = scene("Starting soon", {fullLayer(startingSoon->id, LayerFit::stretch)});
    scene("Be right back", {fullLayer(rightBack->id, LayerFit::stretch)});
    program_ = soon->id;
}

// ---- reading ----

QList<SourcePtr> StudioLibrary::overlays() const {
    QList<SourcePtr> list;
    for (const SourcePtr& s : sources_)
        if (isOverlayType(s->type)) list.append(s);
    return list;
}

SourcePtr StudioLibrary::source(const QString& id) const {
    for (const SourcePtr& s : sources_)
        if (s->id == id) return s;
    return nullptr;
}

ScenePtr StudioLibrary::programScene() const {
    if (!program_) return nullptr;
    for (const ScenePtr& s : scenes_)
        if (s->id == *program_) return s;
    return nullptr;
}

ScenePtr StudioLibrary::previewScene() const {
    if (!preview_) return nullptr;
    for (const ScenePtr& s : scenes_)
        if (s->id == *preview_) return s;
    return nullptr;
}

// ---- changing ----

SourcePtr StudioLibrary::addSource(SourceType type, const QJsonObject& config, const std::optional<QString>& name) {
    auto source = std::make_shared<SourceDef>(SourceDef::newId(), name.value_or(sourceTypeLabel(type)), type, config);
    sources_.append(source);
    notifyAndSave();
    return source;
}

void StudioLibrary::editSource(const SourcePtr& source, const std::function<void(SourceDef&)>& change) {
    if (source) change(*source);
    notifyAndSave();
}

void StudioLibrary::editSource(const ScenePtr& scene, const std::function<void(SceneDef&)>& change) {
    if (scene) change(*scene);
    notifyAndSave();
}

void StudioLibrary::editSourceSoon(const SourcePtr& source, const std::function<void(SourceDef&)>& change) {
    if (source) change(*source);
    notifyAndSaveSoon();
}

void StudioLibrary::editSourceSoon(const ScenePtr& scene, const std::function<void(SceneDef&)>& change) {
    if (scene) change(*scene);
    notifyAndSaveSoon();
}

void StudioLibrary::editSource(const DestinationPtr& destination, const std::function<void(Destination&)>& change) {
    if (destination) change(*destination);
    notifyAndSave();
}

void StudioLibrary::removeSource(const SourcePtr& source) {
    if (source) {
        sources_.removeAll(source);
        for (const ScenePtr& scene : scenes_)
            scene->layers.removeIf([&](const LayerDef& layer) { return layer.source == source->id; });
    }
    notifyAndSave();
}

ScenePtr StudioLibrary::addScene(const QString& name, const QList<LayerDef>& layers) {
    auto scene = std::make_shared<SceneDef>(SourceDef::newId(), name, layers);
    scenes_.append(scene);
    notifyAndSave();
    return scene;
}

ScenePtr StudioLibrary::duplicateScene(const ScenePtr& scene) {
    if (!scene) return nullptr;
    QList<LayerDef> layers;
    for (const LayerDef& layer : scene->layers) layers.append(layer.copy());
    auto copy = std::make_shared<SceneDef>(SourceDef::newId(), scene->name() + QStringLiteral(" copy"), layers,
                                           scene->background);
    const qsizetype at = scenes_.indexOf(scene);
    scenes_.insert(at < 0 ? 0 : at + 1, copy);
    notifyAndSave();
    return copy;
}

void StudioLibrary::removeScene(const ScenePtr& scene) {
    if (scenes_.size() <= 1 || !scene) return;
    scenes_.removeAll(scene);
    if (program_ == scene->id) program_ = scenes_.isEmpty() ? std::nullopt : std::optional(scenes_.first()->id);
    if (preview_ == scene->id) preview_.reset();
    notifyAndSave();
}

void StudioLibrary::reorderScenes(int from, int to) {
    if (!drag::applyMove(scenes_, from, to)) return;
    notifyAndSave();
}

void StudioLibrary::setProgram(const ScenePtr& scene) {
    if (!scene) return;
    program_ = scene->id;
    notifyAndSave();
}

void StudioLibrary::setPreview(const ScenePtr& scene) {
    preview_ = scene ? std::optional(scene->id) : std::nullopt;
    notifyAndSave();
}

DestinationPtr StudioLibrary::addDestination(const QString& name, const QString& platform, const StreamTarget& target) {
    auto destination = std::make_shared<Destination>();
    destination->id = SourceDef::newId();
    destination->name = name;
    destination->target = target;
    destination->enabled = true;
    destination->platform = platform;
    destinations_.append(destination);
    notifyAndSave();
    return destination;
}

void StudioLibrary::removeDestination(const DestinationPtr& destination) {
    if (destination && destinations_.removeAll(destination) > 0 && !hasDestination(destination->id)) {
        const QString id = destination->id;
        const QString name = destination->name;
        documentKeys_.remove(id);
        securedKeys_.remove(id);
        keysAsked_.remove(id);
        keyFailuresLogged_.remove(id);
        secure_->remove(streamKeyName(id)).then(this, [name](const SecureStoreResult& r) {
            if (!r.ok)
                dlog(QStringLiteral("studio: could not remove the stream key of removed destination ") + quoted(name) +
                     QStringLiteral(" from the secure store: ") + r.error);
        });
    }
    notifyAndSave();
}

// ---- saving ----

void StudioLibrary::notifyAndSave() {
    emit changed();
    writeTimer_->stop();
    writeDocument();
    syncStreamKeys();
}

void StudioLibrary::notifyAndSaveSoon() {
    emit changed();
    // The first edit of a stream waits too: a drag writes once per interval, not twice.
    if (!writeTimer_->isActive()) writeTimer_->start();
}

void StudioLibrary::writeDocument() {
    StudioDocument doc;
    doc.sources = sources_;
    doc.scenes = scenes_;
    doc.destinations = destinations_;
    doc.program = program_;
    doc.preview = preview_;
    PreferenceStore::instance().setString(StudioDocument::kPreferenceKey, doc.encode(documentKeys_));
}

bool StudioLibrary::hasDestination(const QString& id) const {
    for (const DestinationPtr& d : destinations_)
        if (d->id == id) return true;
    return false;
}

void StudioLibrary::syncStreamKeys() {
    for (const DestinationPtr& d : destinations_) {
        const QString id = d->id;
        const QString key = d->target.streamKey;
        // Each new key is asked at once, behind the one on its way: the store keeps the last one
        // asked, also across a quit it could not carry it out before.
        if (keyWritesInFlight_.contains(id)) {
            if (keysAsked_.value(id) == key) continue;
        } else {
            const auto known = securedKeys_.constFind(id);
            if (known != securedKeys_.constEnd() ? known.value() == key : key.isEmpty()) continue;
        }

        ++keyWritesInFlight_[id];
        keysAsked_.insert(id, key);
        Diagnostics::instance().addSecret(key);
        const QString name = d->name;
        QFuture<SecureStoreResult> request =
            key.isEmpty() ? secure_->remove(streamKeyName(id)) : secure_->write(streamKeyName(id), key);
        request.then(this, [this, id, key, name](const SecureStoreResult& r) {
            if (--keyWritesInFlight_[id] <= 0) keyWritesInFlight_.remove(id);
            if (!hasDestination(id)) {
                // Removed while the key was being written: do not leave the key behind.
                if (r.ok && !key.isEmpty() && !keyWritesInFlight_.contains(id)) secure_->remove(streamKeyName(id));
                return;
            }
            // A later key is on its way: its answer settles the destination.
            if (keyWritesInFlight_.contains(id)) return;
            if (!r.ok) {
                // At the quit, the store keeps what it could not take for the next start.
                if (secure_->quitting()) return;
                if (!keyFailuresLogged_.contains(id)) {
                    keyFailuresLogged_.insert(id);
                    const bool inDocument = documentKeys_.contains(id);
                    dlog(QStringLiteral("studio: the stream key of destination ") + quoted(name) +
                         QStringLiteral(" could not be saved in the secure store (") + r.error +
                         (inDocument ? QStringLiteral("); it stays in the studio document until it can be moved")
                                     : QStringLiteral("); it is kept for this session only")));
                }
                return;  // tried again at the next change
            }
            securedKeys_.insert(id, key);
            keyFailuresLogged_.remove(id);
            if (documentKeys_.remove(id) > 0) writeDocument();
            syncStreamKeys();  // the key may have changed while this write ran
        });
    }
}
