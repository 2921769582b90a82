/*
 * Receives pictures from paired phones and hands them to the engine's native slots. Sockets and
 * decoding live in a network object on its own thread; its signals reach this object on the
 * server's thread, and answers go back as queued calls. A hello with the right code gets a device
 * record and a studio source of the phone's name, and later pictures find their slot through that
 * device's id. The maps between connections, devices and sources are touched on the server's
 * thread alone, while the mirror flags are shared with the network thread under a mutex.
 */
#include "services/remote_camera/remote_camera_server.h"

#include "services/remote_camera/camera_link_network.h"
#include "services/remote_camera/pairing_code.h"
#include "services/remote_camera/private_address.h"
#include "services/remote_camera/remote_camera_engine.h"
#include "services/remote_camera/remote_camera_sender.h"
#include "services/engine/native_core.h"
#include "services/store/diagnostics.h"
#include "services/store/studio_library.h"
#include "services/store/time_id.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>

namespace {

QString json(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

}  // namespace

// Which devices' pictures are flipped, read by the network thread as decoding starts.
struct RemoteCameraServer::MirrorFlags {
    QMutex mutex;
    QHash<QString, bool> byDevice;

    bool of(const QString& deviceId) {
        QMutexLocker lock(&mutex);
        // A device without an entry is not flipped, so only mirrored devices need one.
        return byDevice.value(deviceId, false);
    }
};

RemoteCameraServer::RemoteCameraServer(RemoteCameraEngine* engine, StudioLibrary* studio, QObject* parent)
    : RemoteCameraServer(engine, studio, Options{}, parent) {}

RemoteCameraServer::RemoteCameraServer(RemoteCameraEngine* engine, StudioLibrary* studio, Options options,
                                       QObject* parent)
    : QObject(parent),
      engine_(engine),
      studio_(studio),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : Clock::system()),
      native_(options_.native ? *options_.native : NativeCore::hollin()),
      mirrors_(std::make_shared<MirrorFlags>()),
      limiter_(clock_) {
    // Pictures cross from the network thread in queued signals, and Qt has to know the type to
    // store them in its event queue.
    qRegisterMetaType<remote_camera::ArrivedPicture>();
    // A feed that a sending page left behind when the program ended without closing it.
    if (studio_) {
        RemoteCameraSender::removeLeftoverFeeds(*studio_);
        // A source's mirror setting can change or the source can be removed at any time, so the
        // flags are worked out again after each studio change.
        connect(studio_, &StudioLibrary::changed, this, &RemoteCameraServer::refreshMirrors);
    }
}

// The order matters: signals are cut, waiting events dropped, the network deleted, and only then
// the thread ended. Without a thread, start() never got as far as making a network and there is
// nothing to undo.
RemoteCameraServer::~RemoteCameraServer() {
    if (!thread_) return;
    CameraLinkNetwork* network = network_;
    // Cut on the network's own thread, so that no signal of it is half-way out afterwards.
    QMetaObject::invokeMethod(network, [network, this] { network->disconnect(this); }, Qt::BlockingQueuedConnection);
    // Pictures already on their way here hold shares of the network's picture budget: they are let
    // go while that budget still exists.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // Deleted on the thread it lives on, as Qt requires for sockets and timers. The thread's event
    // loop must still run for this call, so quit() comes after it.
    QMetaObject::invokeMethod(network, [network] { delete network; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

bool RemoteCameraServer::isListening() const { return network_ && network_->port() != 0; }

quint16 RemoteCameraServer::port() const { return network_ ? network_->port() : 0; }

int RemoteCameraServer::refusedPeers() const { return network_ ? network_->refusedPeers() : 0; }

qint64 RemoteCameraServer::pictureMemoryInUse() const { return network_ ? network_->pictureMemoryInUse() : 0; }

// Does nothing while listening, so the current code stays valid. After a failed attempt the
// network object and its thread are kept, and another call only tries to listen again.
void RemoteCameraServer::start() {
    if (isListening()) return;
    startError_.reset();
    if (!network_) {
        CameraLinkNetwork::Settings settings;
        settings.address = options_.address;
        settings.port = options_.port;
        settings.maxUnpaired = options_.maxUnpaired;
        settings.maxUnpairedPerAddress = options_.maxUnpairedPerAddress;
        settings.limits.helloTimeoutMs = options_.helloTimeoutMs;
        settings.limits.unpairedMessageBytes = options_.unpairedMessageBytes;
        settings.limits.pictureMessageBytes = kMaxMessageBytes;
        settings.pictureMemoryBytes = options_.pictureMemoryBytes;
        settings.clock = &clock_;
        // The function holds its own share of the flags, so they exist for as long as the network
        // may ask for them.
        network_ = new CameraLinkNetwork(settings, [mirrors = mirrors_](const QString& id) { return mirrors->of(id); });
        thread_ = new QThread(this);
        thread_->setObjectName(QStringLiteral("phone camera"));
        // The network is made without a parent because Qt does not move an object that has one to
        // another thread.
        network_->moveToThread(thread_);
        connect(network_, &CameraLinkNetwork::helloArrived, this, &RemoteCameraServer::onHello);
        connect(network_, &CameraLinkNetwork::pictureDecoded, this,
                [this](quint64, const QString& deviceId, const remote_camera::ArrivedPicture& picture) {
                    onPicture(deviceId, picture);
                });
        connect(network_, &CameraLinkNetwork::pictureDropped, this,
                [this](quint64, const QString& deviceId) { emit pictureHandled(deviceId, false); });
        connect(network_, &CameraLinkNetwork::ended, this, &RemoteCameraServer::onEnded);
        thread_->start();
    }
    QString error;
    CameraLinkNetwork* network = network_;
    // Waits for the network thread to finish listen(), which lets the local error text be filled
    // by reference. Called from the network thread itself, this would wait forever.
    QMetaObject::invokeMethod(network, [network, &error] { error = network->listen(); }, Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        startError_ = error;
        dlog(QStringLiteral("Phone camera: could not listen: %1").arg(error));
        emit changed();
        return;
    }
    dlog(QStringLiteral("Phone camera: listening on port %1").arg(port()));
    regenerateCode();
}

void RemoteCameraServer::regenerateCode() {
    // Misses against the old code say nothing about the new one: a phone that mistyped pairs
    // with it at once.
    limiter_.forgetMisses();
    code_ = remote_camera::newPairingCode();
    codeExpiry_ = clock_.now().addSecs(remote_camera::kCodeLifetimeSeconds);
    emit changed();
}

std::optional<QString> RemoteCameraServer::pairingCode() const {
    // At the very moment of expiry the code already counts as gone. onHello() asks here too, so
    // the code shown and the code accepted are the same.
    if (!code_ || !codeExpiry_ || clock_.now() >= *codeExpiry_) return std::nullopt;
    return code_;
}

bool RemoteCameraServer::phoneCameraLimitReached() const {
    // True only after a phone was turned away and while the limit is still reached. Removing one
    // of the counted sources clears it without resetting refusedForLimit_.
    return refusedForLimit_ && newSourcesInStudio() >= options_.maxNewSources;
}

QList<RemoteCameraDevice> RemoteCameraServer::devices() const {
    QList<RemoteCameraDevice> list;
    // The order list keeps the devices in the order they paired, oldest first.
    for (const QString& id : deviceOrder_) list.append(devices_.value(id));
    return list;
}

QFuture<QStringList> RemoteCameraServer::localAddresses() { return remote_camera::localAddresses(); }

void RemoteCameraServer::answer(quint64 connection, const QString& deviceId, const QString& message) {
    CameraLinkNetwork* network = network_;
    // Queued, so this returns before the answer is sent; everything is captured by value because
    // the arguments are gone by then. Refusals pass an empty device id.
    QMetaObject::invokeMethod(network, [network, connection, deviceId, message] {
        network->answer(connection, deviceId, message);
    });
}

// The checks run from cheapest to most lasting: waiting address, code, number of connections, then
// the source. Nothing is recorded for the device until all have passed, so a refused phone leaves
// no device record behind.
void RemoteCameraServer::onHello(quint64 connection, const QString& peer, const QString& code, const QString& name) {
    const QString refused = json({{"type", "error"}, {"message", wrongCodeText()}});
    if (limiter_.isWaiting(peer)) {
        // Not compared: the answer must not tell a guesser whether a code was right. Not logged
        // either: a guesser retrying as fast as it can would fill the log.
        answer(connection, QString(), json({{"type", "error"}, {"message", waitText()}}));
        return;
    }
    const std::optional<QString> valid = pairingCode();
    // With no valid code, whatever the phone sent counts as a wrong one and adds to its address's
    // misses.
    if (!valid || remote_camera::normalisedCode(code) != *valid) {
        const WrongCodeLimiter::Verdict verdict = limiter_.recordWrong(peer);
        dlog(QStringLiteral("Phone camera: pairing from %1 refused, wrong or expired code (%2 in a row), it waits %3 s")
                 .arg(peer)
                 .arg(verdict.wrongFromAddress)
                 .arg(verdict.waitSeconds));
        answer(connection, QString(), refused);
        if (verdict.pairingPaused) {
            dlog(QStringLiteral("Phone camera: too many wrong codes, addresses that sent one paused for %1 s")
                     .arg(WrongCodeLimiter::kPauseSeconds));
            emit changed();
        }
        return;
    }
    limiter_.recordSuccess(peer);

    const QString previous = deviceByConnection_.value(connection);
    // A connection that is already paired replaces its own device and takes no further place, so
    // it may pair again even when all places are taken.
    if (previous.isEmpty() && connectionByDevice_.size() >= kMaxConnections) {
        dlog(QStringLiteral("Phone camera: pairing from %1 refused, %2 devices connected").arg(peer).arg(kMaxConnections));
        answer(connection, QString(), json({{"type", "error"}, {"message", busyText()}}));
        return;
    }
    const QString deviceName = remote_camera::deviceName(name);
    const SourcePtr source = sourceFor(deviceName);
    // Without a studio a phone can still pair; it just has no source. A missing source is a
    // refusal only when there is a studio.
    if (studio_ && !source) {
        dlog(QStringLiteral("Phone camera: pairing from %1 refused, %2 phone sources made already")
                 .arg(peer)
                 .arg(options_.maxNewSources));
        refusedForLimit_ = true;
        answer(connection, QString(), json({{"type", "error"}, {"message", tooManyCamerasText()}}));
        emit changed();
        return;
    }

    const QString deviceId = newDeviceId();
    // A second pairing on one connection moves its pictures to the new record.
    if (!previous.isEmpty() && devices_.contains(previous)) {
        // The old record stays in the list as not connected, and may be dropped below to make
        // room.
        devices_[previous].connected = false;
        connectionByDevice_.remove(previous);
    }
    RemoteCameraDevice device;
    device.deviceId = deviceId;
    device.name = deviceName;
    device.connected = true;
    devices_.insert(deviceId, device);
    deviceOrder_.append(deviceId);
    connectionByDevice_.insert(deviceId, connection);
    deviceByConnection_.insert(connection, deviceId);
    if (source) {
        // The source carries the id of the device that paired with it last.
        studio_->editSource(source, [&deviceId](SourceDef& s) { s.config.insert("deviceId", deviceId); });
        sourceByDevice_.insert(deviceId, source->id);
    }
    // The new device is already marked connected, so this cannot remove it.
    keepDeviceCountBounded();
    // Done before the answer is queued, so that the flag is in place when the network learns the
    // device id and the first picture comes.
    refreshMirrors();
    dlog(QStringLiteral("Phone camera: \"%1\" paired from %2").arg(deviceName.simplified(), peer));
    answer(connection, deviceId, json({{"type", "ok"}, {"deviceId", deviceId}}));
    emit changed();
}

// A source of exactly the same name is used again, so a phone that pairs anew returns to its
// source and settings, even when the limit is reached. Only otherwise is a new one made.
SourcePtr RemoteCameraServer::sourceFor(const QString& name) {
    if (!studio_) return nullptr;
    for (const SourcePtr& s : studio_->sources())
        if (s->type == SourceType::remoteCamera && s->name() == name) return s;
    if (newSourcesInStudio() >= options_.maxNewSources) return nullptr;
    const SourcePtr made = studio_->addSource(SourceType::remoteCamera, QJsonObject{{"mirror", false}}, name);
    if (made) newSources_.append(made->id);
    return made;
}

// Counts the sources made here that still exist, not those ever made. With a limit of 3, three
// made and one removed give 2, and another phone can have a new source.
int RemoteCameraServer::newSourcesInStudio() const {
    if (!studio_) return 0;
    int count = 0;
    for (const QString& id : newSources_)
        if (studio_->source(id)) ++count;
    return count;
}

void RemoteCameraServer::refreshMirrors() {
    // The table is built anew outside the lock and then replaced whole. Devices that have gone or
    // are no longer mirrored drop out, and the network thread does not wait for the studio
    // lookups.
    QHash<QString, bool> flags;
    for (auto it = sourceByDevice_.cbegin(); it != sourceByDevice_.cend(); ++it) {
        if (!devices_.value(it.key()).connected) continue;
        const SourcePtr source = studio_ ? studio_->source(it.value()) : nullptr;
        if (source && source->get<bool>("mirror", false)) flags.insert(it.key(), true);
    }
    QMutexLocker lock(&mirrors_->mutex);
    mirrors_->byDevice = std::move(flags);
}

void RemoteCameraServer::onPicture(const QString& deviceId, const remote_camera::ArrivedPicture& picture) {
    auto it = devices_.find(deviceId);
    // A picture already queued can arrive after its device's record was dropped.
    if (it == devices_.end()) return;
    it->lastFrameAt = clock_.now();
    ++it->frames;

    const QString sourceId = sourceByDevice_.value(deviceId);
    const SourcePtr source = sourceId.isEmpty() || !studio_ ? nullptr : studio_->source(sourceId);
    // The slot is looked up for each picture, since the source may have been removed or have no
    // slot yet. The picture then still counts and is reported as handled, but is not pushed.
    const std::optional<int> slot = source && engine_ ? engine_->slotOf(source->id) : std::nullopt;
    if (slot) {
        native_.sourcePushRgba(*slot, picture.frame.rgba, picture.frame.width, picture.frame.height);
        engine_->markRemoteCameraFrame(source->id);
    }
    emit pictureHandled(deviceId, true);
}

// A connection that never paired has no entry and changes nothing. For a paired one the record and
// its link to the source stay, so the device is still listed, as not connected.
void RemoteCameraServer::onEnded(quint64 connection) {
    const QString deviceId = deviceByConnection_.take(connection);
    if (deviceId.isEmpty()) return;
    if (connectionByDevice_.value(deviceId) == connection) {
        connectionByDevice_.remove(deviceId);
        if (devices_.contains(deviceId)) devices_[deviceId].connected = false;
    }
    emit changed();
}

QString RemoteCameraServer::newDeviceId() const {
    // The clock gives milliseconds, so two phones pairing in the same one would get the same
    // number. The second takes the next free value: after 1,700,000,000,000,000 comes
    // 1,700,000,000,000,001.
    qint64 micros = clock_.now().toMSecsSinceEpoch() * 1000;
    QString id = timeIdOf(micros);
    while (devices_.contains(id)) id = timeIdOf(++micros);
    return id;
}

void RemoteCameraServer::keepDeviceCountBounded() {
    // The oldest records of devices that have gone are let go first; connected ones always stay.
    for (qsizetype i = 0; deviceOrder_.size() > kMaxDevices && i < deviceOrder_.size();) {
        const QString id = deviceOrder_[i];
        if (devices_.value(id).connected) {
            ++i;
            continue;
        }
        // The next record moves into place i, so i advances only past connected devices. With a
        // limit of 2 and A connected, B gone, C connected, A is skipped, B removed, and the loop
        // ends at two. If all are connected, the list stays over the limit.
        deviceOrder_.removeAt(i);
        devices_.remove(id);
        sourceByDevice_.remove(id);
    }
}
