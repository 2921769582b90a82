/*
 * Asks the Secret Service and then two KWallet names, one after the other on a private bus
 * connection, and stops at the first that answers. The calls block, so they run on a background
 * thread, and all of them draw on one deadline. Each question yields a text, empty for success,
 * from which probe() sets the flags and builds the log detail.
 */
#include "services/store/keyring_probe.h"

#include "services/work/work_pools.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QStringList>

#include <algorithm>

namespace {

// Both log text and marker: probe() compares answers with it to set `unanswered`.
constexpr const char* kNoAnswerInTime = "did not answer in time";

// Asks `service` one question; a call to a name that is not owned starts its program when the
// bus lists one. Empty when the service answered, else why not.
QString callProblem(QDBusConnection& bus, QDBusMessage call, const QDeadlineTimer& deadline) {
    // Each question gets only what earlier ones left: with a limit of 2500 ms and 2000 used, the
    // next has 500. The floor of 1 keeps a positive timeout once the deadline has passed.
    const int left = int(std::max<qint64>(1, deadline.remainingTime()));
    const QDBusMessage reply = bus.call(call, QDBus::Block, left);
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    const QString name = reply.errorName();
    if (name == QDBusError::errorString(QDBusError::ServiceUnknown)) return QStringLiteral("is not on the session bus");
    if (name == QDBusError::errorString(QDBusError::NoReply) || name == QDBusError::errorString(QDBusError::Timeout) ||
        name == QDBusError::errorString(QDBusError::TimedOut))
        return QString::fromLatin1(kNoAnswerInTime);
    return QStringLiteral("did not answer (%1: %2)").arg(name, reply.errorMessage());
}

// Reading a property takes a working Secret Service object, not merely a process that owns the
// name.
QDBusMessage secretServiceQuestion() {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    return call;
}

QDBusMessage ping(const QString& service) {
    return QDBusMessage::createMethodCall(service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
                                          QStringLiteral("Ping"));
}

KeyringPresence probe(int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    // Qt hands out an existing connection when a name is reused, so each probe takes a new number;
    // otherwise one probe could close the connection of another.
    static QAtomicInt serial;
    const QString name = QStringLiteral("fennix-keyring-probe-%1").arg(serial.fetchAndAddRelaxed(1));
    KeyringPresence presence;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (!bus.isConnected()) {
            presence.detail = QStringLiteral("no session bus: ") + bus.lastError().message();
        } else {
            const QString secrets = callProblem(bus, secretServiceQuestion(), deadline);
            presence.secretService = secrets.isEmpty();
            presence.unanswered = secrets == QLatin1String(kNoAnswerInTime);
            // Joined into the detail only when nothing answered, so the unfinished sentence a
            // success leaves here is never shown.
            QStringList why{QStringLiteral("the Secret Service ") + secrets};
            for (const QString& kwallet : {QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5")}) {
                // Checked before each question, so KWallet is not started or asked when the Secret
                // Service answered or the time is used up.
                if (presence.any() || deadline.hasExpired()) break;
                const QString answer = callProblem(bus, ping(kwallet), deadline);
                presence.kwallet = answer.isEmpty();
                presence.unanswered = presence.unanswered || answer == QLatin1String(kNoAnswerInTime);
                // A KWallet name missing from the bus is normal and left out of the detail. The
                // prefix must match the text callProblem() returns for it.
                if (!presence.kwallet && !answer.startsWith(QStringLiteral("is not on"))) why << kwallet + u' ' + answer;
            }
            if (!presence.any()) presence.detail = why.join(QStringLiteral("; "));
            // One answer outweighs another service's silence.
            if (presence.any()) presence.unanswered = false;
        }
    }
    // Comes after the inner block because the connection stays open while a QDBusConnection still
    // refers to it.
    QDBusConnection::disconnectFromBus(name);
    return presence;
}

}  // namespace

QFuture<KeyringPresence> probeKeyring(int limitMs) {
    return work::inBackground([limitMs] { return probe(limitMs); });
}
