/*
 * Gives the engine its desktop services: network reachability, keeping the screen awake and the
 * standard folders. Reachability comes from Qt and is passed on as a signal. The screen is held
 * through asynchronous calls to the session bus's screen saver service, so the wish (wantAwake_)
 * and the hold actually granted (cookie_) are kept apart and brought together when the reply
 * comes.
 */
#include "services/engine/engine_platform.h"

#include "services/store/diagnostics.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QNetworkInformation>
#include <QStandardPaths>

// Only a definite disconnection counts as offline. No backend (no value), an unknown state or a
// merely local network counts as online.
bool countsAsOnline(std::optional<QNetworkInformation::Reachability> reachability) {
    return !reachability || *reachability != QNetworkInformation::Reachability::Disconnected;
}

namespace {

constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kScreenSaverInterface = "org.freedesktop.ScreenSaver";

class DesktopPlatform final : public EnginePlatform {
public:
    DesktopPlatform() {
        if (QNetworkInformation::loadDefaultBackend()) {
            if (QNetworkInformation* info = QNetworkInformation::instance()) {
                connect(info, &QNetworkInformation::reachabilityChanged, this,
                        [this](QNetworkInformation::Reachability reachability) {
                            emit onlineChanged(countsAsOnline(reachability));
                        });
            }
        }
    }

    bool online() override {
        QNetworkInformation* info = QNetworkInformation::instance();
        return countsAsOnline(info ? std::optional(info->reachability()) : std::nullopt);
    }

    void keepScreenAwake(bool awake) override {
        // The caller may repeat the same wish freely; only a change of it goes further.
        if (awake == wantAwake_) return;
        wantAwake_ = awake;
        if (awake && !cookie_) {
            inhibit();
        } else if (!awake && cookie_) {
            // With the Inhibit call still unanswered there is no cookie to give back yet, so
            // nothing is sent here and inhibited() releases the hold when it arrives.
            uninhibit();
        }
    }

    QString appSupportDir() override {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Qt only names the folder; it is created here so that callers can write files into it
        // straight away.
        QDir().mkpath(dir);
        return dir;
    }

    QString documentsDir() override {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }

private:
    void inhibit() {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                           kScreenSaverInterface, QStringLiteral("Inhibit"));
        call << QCoreApplication::applicationName() << QStringLiteral("On air or recording");
        const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
        if (pending.isFinished()) {  // refused at once (no session bus): no signal follows
            inhibited(pending);
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            inhibited(*finished);
        });
    }

    // On an error no cookie is stored, so there is nothing to release later; the next change of
    // the wish to awake asks again.
    void inhibited(const QDBusPendingCall& call) {
        QDBusPendingReply<uint> reply = call;
        if (reply.isError()) {
            dlog(QStringLiteral("engine: keeping the screen awake failed: ") + reply.error().message());
            return;
        }
        cookie_ = reply.value();
        if (!wantAwake_) uninhibit();  // the wish changed while the call was under way
    }

    // Needs a cookie, which both callers make sure of. It is cleared without waiting for a reply,
    // so one hold is not released twice.
    void uninhibit() {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                           kScreenSaverInterface, QStringLiteral("UnInhibit"));
        call << *cookie_;
        cookie_.reset();
        QDBusConnection::sessionBus().asyncCall(call);
    }

    bool wantAwake_ = false;
    std::optional<uint> cookie_;
};

}  // namespace

EnginePlatform& EnginePlatform::system() {
    static DesktopPlatform* platform = new DesktopPlatform;  // lives as long as the process
    return *platform;
}
