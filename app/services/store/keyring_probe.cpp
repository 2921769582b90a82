#include "services/store/keyring_probe.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QDBusMessage busCall(QDBusConnection& bus, const QString& method, const QVariantList& args, int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, timeoutMs);
}

KeyringPresence probe(int timeoutMs) {
    static QAtomicInt serial;
    const QString name = QStringLiteral("fennix-keyring-probe-%1").arg(serial.fetchAndAddRelaxed(1));
    KeyringPresence presence;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (!bus.isConnected()) {
            presence.detail = QStringLiteral("no session bus: ") + bus.lastError().message();
        } else {
            const QDBusMessage activatable = busCall(bus, QStringLiteral("ListActivatableNames"), {}, timeoutMs);
            const QStringList startable = activatable.type() == QDBusMessage::ReplyMessage && !activatable.arguments().isEmpty()
                                              ? activatable.arguments().first().toStringList()
                                              : QStringList();
            auto present = [&](const QString& service) {
                if (startable.contains(service)) return true;
                const QDBusMessage owned = busCall(bus, QStringLiteral("NameHasOwner"), {service}, timeoutMs);
                return owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
                       owned.arguments().first().toBool();
            };
            presence.secretService = present(QStringLiteral("org.freedesktop.secrets"));
            presence.kwallet = present(QStringLiteral("org.kde.kwalletd6")) || present(QStringLiteral("org.kde.kwalletd5"));
            if (!presence.any()) presence.detail = QStringLiteral("no Secret Service on the session bus");
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return presence;
}

}  // namespace

QFuture<KeyringPresence> probeKeyring(int callTimeoutMs) {
    return QtConcurrent::run([callTimeoutMs] { return probe(callTimeoutMs); });
}
