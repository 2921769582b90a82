/*
 * Builds a complete broadcast setup for the end-to-end tests and gives them event-loop waits to
 * drive it. setUp runs first and has to succeed: it checks the surroundings, starts the programme,
 * seeds the secret store, loads the session from it and builds the broadcast control last, on top
 * of all the others. Worker events pass through a wrapper that records them and shows them to the
 * test's tap before the control gets them. The fields that shape the setup, such as the
 * application name and the extra destination, are read during setUp, so a test changes them before
 * calling it.
 */
#include "golive_rig.h"

#include "services/account/session.h"
#include "services/engine/native_core.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "support/qt_test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QFuture>

GoLiveRig::GoLiveRig() = default;

// The event list, the tap and the counters are declared after the control, so implicit destruction
// would remove them first, while the worker's callbacks could still reach them. The explicit reset
// ends the control while they exist.
GoLiveRig::~GoLiveRig() {
    control.reset();  // the worker finishes any file before the stores go
    programme.stop();
}

bool GoLiveRig::setUp(QString* error, int width, int height, int kbps) {
    qtTestApp();
    for (const char* name : {"FENNIX_RTMP_PORT", "FENNIX_RTMPS_PORT", "FENNIX_RTMPS_CA_FILE", "PULSE_SERVER"}) {
        // A variable that is set but empty counts as missing, and the first one missing ends the
        // setup.
        if (qEnvironmentVariable(name).isEmpty()) {
            *error = QStringLiteral("%1 is not set: run through scripts/with-pulse.sh and scripts/with-nginx-rtmp.sh")
                         .arg(QLatin1String(name));
            return false;
        }
    }
    if (!dir.isValid() || !panel.listening()) {
        *error = QStringLiteral("no temporary folder or panel port");
        return false;
    }
    // Milliseconds modulo 100000000: 1700000123456 gives "k123456". The number repeats only after
    // 100000 seconds, a little under 28 hours.
    keyPrefix = QStringLiteral("k%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
    // Has to come before the stores below are created, so that they work on the temporary file.
    PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
    if (!programme.start(width, height, 30, error)) return false;

    settings = std::make_unique<AppSettings>();
    settings->customEnc = true;
    settings->cw = width;
    settings->chh = height;
    settings->vkbps = kbps;
    settings->hwenc = false;
    settings->recLive = false;
    history = std::make_unique<BroadcastHistory>();
    secure = std::make_unique<SecureStore>(std::make_unique<MemorySecureBackend>(secrets));
    studio = std::make_unique<StudioLibrary>(secure.get());
    session = std::make_unique<Session>(secure.get());

    const QString rtmp = QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(qEnvironmentVariable("FENNIX_RTMP_PORT"), application);
    const QString rtmps = QStringLiteral("rtmps://localhost:%1/%2").arg(qEnvironmentVariable("FENNIX_RTMPS_PORT"), application);
    Channel channel;
    channel.id = kChannelId;
    channel.name = QStringLiteral("Grace FM");
    // The spaces around the address and the newline in the key imitate a careless paste, so going
    // live works only if both are trimmed.
    channel.target = {QStringLiteral(" ") + rtmp + QStringLiteral(" "), mainKey()};
    // Filled through the state shared with the backend, and before load() reads it. The selected
    // id has to match the id of the one channel in the stored list.
    secrets->entries = {
        {QString::fromLatin1(Session::kTokenKey), QStringLiteral("tok-1")},
        {QString::fromLatin1(Session::kBaseUrlKey), panel.base()},
        {QString::fromLatin1(Session::kUserKey), QStringLiteral(R"({"id":5,"name":"Ann"})")},
        {QString::fromLatin1(Session::kChannelsKey),
         QString::fromUtf8(QJsonDocument(QJsonArray{channel.toJson()}).toJson(QJsonDocument::Compact))},
        {QString::fromLatin1(Session::kSelectedChannelKey), QString::number(kChannelId)},
        {QString::fromLatin1(Session::kOnboardedKey), QStringLiteral("1")},
    };
    // Loading is asynchronous. The selection is checked as well because channel() dereferences it
    // without a test.
    if (!waitFor(session->load()) || !session->selected()) {
        *error = QStringLiteral("the session did not load its channel");
        return false;
    }
    if (withExtraDestination)
        studio->addDestination(QStringLiteral("Backup"), QStringLiteral("custom"), StreamTarget{rtmps, extraKey()});

    // Requests for a path ending in "/state" report a live channel with 42 viewers. Other requests
    // succeed with an empty object.
    panel.setHandler([](const FakeRequest& request) {
        if (request.path.endsWith("/state")) return FakeResponse::json(200, R"({"live":true,"viewers":42})");
        return FakeResponse::json(200, "{}");
    });

    // The hooks stand in for the application: fixed answers keep the engine ready and online, and
    // the rest count or record calls for the tests to check.
    BroadcastControl::Hooks hooks;
    hooks.ready = [] { return true; };
    hooks.audioError = [] { return QString(); };
    hooks.online = [] { return true; };
    hooks.refreshOnline = [] { return QtFuture::makeReadyFuture(true); };
    hooks.canvasChanged = [this](int w, int h, int fps) {
        canvasChanges.append({w, h, fps});
        // The change is only recorded, and the finished future lets the caller go on at once.
        return QtFuture::makeReadyFuture();
    };
    hooks.applyWakelock = [this] { ++wakelockChecks; };
    hooks.notify = [this] { ++notifications; };
    hooks.encoderStarted = [this](const QString& name) { encoderNames.append(name); };
    hooks.markerPath = [this] { return dir.filePath(QStringLiteral("support/hw-encoder-probe")); };
    hooks.documentsFolder = [this] { return dir.filePath(QStringLiteral("documents")); };
    control = std::make_unique<BroadcastControl>(*settings, *studio, *history, *session, clock, NativeCore::hollin(),
                                                 Diagnostics::instance(), status, hooks);
    control->setWorkerFactory([this](BroadcastWorker::EventHandler deliver) {
        BroadcastWorkerOptions options;
        options.client.extraTrustAnchors = QSslCertificate::fromPath(qEnvironmentVariable("FENNIX_RTMPS_CA_FILE"));
        return std::make_unique<BroadcastWorker>(
            [this, deliver](const QVariantMap& event) {
                // Recorded first, then tapped, then delivered: a tap finds the event already in
                // the list, but the control has not handled it yet.
                events.append(event);
                if (eventTap) eventTap(event);
                deliver(event);
            },
            options);
    });
    return true;
}

QString GoLiveRig::ingestFile(const QString& key) {
    // Trimmed because the rig's keys carry pasted white space: "  k123456-extra\r\n" leads to
    // "k123456-extra.flv".
    return qEnvironmentVariable("FENNIX_RTMP_RECORD_DIR") + QLatin1Char('/') + key.trimmed() + QStringLiteral(".flv");
}

Channel GoLiveRig::channel() const { return *session->selected(); }

QList<QVariantMap> GoLiveRig::eventsOf(const QString& kind) const {
    QList<QVariantMap> found;
    for (const QVariantMap& event : events)
        if (BroadcastEvent::kind(event) == kind) found.append(event);
    return found;
}

bool GoLiveRig::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time-out of 0.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        runFor(5);
    }
    return true;
}

void GoLiveRig::runFor(int ms) {
    // Sleeps in the event loop (no spinning: the benchmark measures this process's CPU).
    QEventLoop loop;
    // The timer fires only once exec() runs the loop, so the quit cannot come too early, even for
    // 0 ms.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
