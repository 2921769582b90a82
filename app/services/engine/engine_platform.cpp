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
                            emit onlineChanged(reachability != QNetworkInformation::Reachability::Disconnected);
                        });
            }
        }
    }

    bool online() override {
        QNetworkInformation* info = QNetworkInformation::instance();
        if (!info) return true;
        return info->reachability() != QNetworkInformation::Reachability::Disconnected;
    }

    void keepScreenAwake(bool awake) override {
        if (awake == wantAwake_) return;
        wantAwake_ = awake;
        if (awake && !cookie_) {
            inhibit();
        } else if (!awake && cookie_) {
            uninhibit();
        }
    }

    QString appSupportDir() override {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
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
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
                dlog(QStringLiteral("engine: keeping the screen awake failed: ") + reply.error().message());
                return;
            }
            cookie_ = reply.value();
            if (!wantAwake_) uninhibit();  // the wish changed while the call was under way
        });
    }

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
