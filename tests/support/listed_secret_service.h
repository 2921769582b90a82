// A Secret Service listed on the private bus of scripts/with-session-bus.sh and started on demand
// by a program of the test's choosing (one that exits at once, or one that never answers).
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <signal.h>

// Asks the bus itself `method`, without arguments.
inline QDBusMessage busCall(const QString& method) {
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"), method);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

inline bool secretServiceListed() {
    const QDBusMessage names = busCall(QStringLiteral("ListActivatableNames"));
    return names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
           names.arguments().first().toStringList().contains(QStringLiteral("org.freedesktop.secrets"));
}

// Lists org.freedesktop.secrets on the private bus, started on demand by running `exec`.
inline void listSecretService(const QString& exec) {
    const QString folder = qEnvironmentVariable("FENNIX_BUS_SERVICE_DIR");
    ASSERT_FALSE(folder.isEmpty()) << "run under scripts/with-session-bus.sh";
    QFile file(QDir(folder).filePath(QStringLiteral("org.freedesktop.secrets.service")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + exec.toUtf8() + "\n");
    file.close();
    ASSERT_EQ(busCall(QStringLiteral("ReloadConfig")).type(), QDBusMessage::ReplyMessage);
    QDeadlineTimer deadline(5000);
    while (!secretServiceListed() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(secretServiceListed());
}

// Lists a Secret Service whose program the bus starts and which never takes the name: a keyring
// that hangs. The program lives for as long as this does, however slowly the run goes, and is
// stopped when it goes (the bus leaves the programs it started running when it ends).
class HangingSecretService {
public:
    HangingSecretService()
        : pidFile_(QDir(qEnvironmentVariable("FENNIX_BUS_SERVICE_DIR")).filePath(QStringLiteral("hanging-keyring.pid"))) {
        // Its output goes nowhere, so no pipe of the run's stays open behind it.
        listSecretService(
            QStringLiteral("/bin/sh -c \"exec </dev/null >/dev/null 2>&1; echo $$ > %1; exec /bin/sleep infinity\"").arg(pidFile_));
    }
    ~HangingSecretService() {
        QFile file(pidFile_);
        if (!file.open(QIODevice::ReadOnly)) return;  // the bus never started it
        const int pid = file.readAll().trimmed().toInt();
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    HangingSecretService(const HangingSecretService&) = delete;
    HangingSecretService& operator=(const HangingSecretService&) = delete;

private:
    QString pidFile_;
};
