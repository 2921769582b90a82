// Everything going live needs, real: the native core with a moving programme, the stores on
// files of their own, a session signed in to a fake panel with one channel whose ingest is the
// run's nginx (plain RTMP), one extra destination on the run's stunnel (RTMPS), the broadcast
// worker trusting the run's certificate, and the broadcast control on a clock the test moves.
// Needs scripts/with-pulse.sh and scripts/with-nginx-rtmp.sh around the program.
#pragma once

#include "services/engine/broadcast_control.h"
#include "services/engine/engine_state.h"

#include "core_programme.h"
#include "support/fake_panel_server.h"
#include "support/manual_clock.h"
#include "support/memory_secure_backend.h"
#include "support/preference_folder.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

class AppSettings;
class SecureStore;
class Session;
class StudioLibrary;

class GoLiveRig {
public:
    static constexpr qint64 kChannelId = 7;

    GoLiveRig();
    ~GoLiveRig();

    // Starts the core and builds the rest; false with `error` set when something is missing.
    // The settings start at a custom width × height at `kbps`, software encoding, no recLive.
    bool setUp(QString* error, int width = 320, int height = 240, int kbps = 800);

    // The channel's and the extra destination's stream keys as the operator pasted them.
    QString mainKey() const { return keyPrefix + QStringLiteral("-main\n"); }
    QString extraKey() const { return QStringLiteral("  ") + keyPrefix + QStringLiteral("-extra\r\n"); }
    // nginx's recording of a stream key's stream.
    static QString ingestFile(const QString& key);
    Channel channel() const;

    QList<QVariantMap> eventsOf(const QString& kind) const;
    // Runs the event loop until the condition holds; false on time-out.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
    // Runs the event loop for about that long.
    static void runFor(int ms);

    PreferenceFolder dir;
    ManualClock clock{QDateTime::currentDateTime()};
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<BroadcastHistory> history;
    std::shared_ptr<MemorySecureBackend::State> secrets = std::make_shared<MemorySecureBackend::State>();
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<StudioLibrary> studio;
    std::unique_ptr<Session> session;
    FakePanelServer panel;
    BroadcastStatus status;  // what the screens would read
    CoreProgramme programme;
    std::unique_ptr<BroadcastControl> control;

    QString application = QStringLiteral("live");  // nginx's "live" records, "bench" does not
    bool withExtraDestination = true;
    QString keyPrefix;           // unique per rig, so nginx's files of two tests never meet
    QList<QVariantMap> events;   // every worker event, in order
    std::function<void(const QVariantMap&)> eventTap;  // also told every worker event
    int notifications = 0;
    int wakelockChecks = 0;
    QList<QList<int>> canvasChanges;  // width, height, fps of each canvas change
    QStringList encoderNames;         // one per encoder start
};
