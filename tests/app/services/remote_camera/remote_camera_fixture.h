// A loaded studio in a temporary preference file, the real core behind it, and a WebSocket
// client that records what the studio answers: what the phone-camera tests share.
#pragma once

#include "core_source_link.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/studio_library.h"
#include "support/memory_secure_backend.h"
#include "support/preference_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Runs the event loop until `done` holds or the time is up; answers `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs the event loop for a while (to see that nothing arrives).
inline void settle(int ms = 150) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class StudioFixture {
public:
    StudioFixture() {
        EXPECT_TRUE(dir_.isValid());
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
        secure_ = std::make_unique<SecureStore>(
            std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>()));
        studio = std::make_unique<StudioLibrary>(secure_.get());
        const QFuture<void> loading = studio->load();
        EXPECT_TRUE(waitUntil([&] { return loading.isFinished(); }));
        link = std::make_unique<CoreSourceLink>(studio.get());
    }

    QList<SourcePtr> sourcesOfType(SourceType type) const {
        QList<SourcePtr> found;
        for (const SourcePtr& s : studio->sources())
            if (s->type == type) found.append(s);
        return found;
    }

private:
    PreferenceFolder dir_;
    std::unique_ptr<SecureStore> secure_;

public:
    std::unique_ptr<StudioLibrary> studio;
    std::unique_ptr<CoreSourceLink> link;
};

// A phone as the studio sees it: a WebSocket to "/camera" that keeps every answer.
class TestPhone {
public:
    TestPhone() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& t) { answers.append(QJsonDocument::fromJson(t.toUtf8()).object()); });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
    }

    bool open(quint16 port) {
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/camera").arg(port)));
        return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; });
    }
    void sendJson(const QJsonObject& o) {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    void hello(const QJsonValue& code, const QJsonValue& name = QStringLiteral("Phone")) {
        sendJson({{"type", "hello"}, {"code", code}, {"name", name}});
    }
    bool waitAnswer(int count = 1) { return waitUntil([&] { return answers.size() >= count; }); }
    // Opens and pairs; true when the studio said "ok".
    bool pair(quint16 port, const QString& code, const QString& name = QStringLiteral("Phone")) {
        if (!open(port)) return false;
        hello(code, name);
        return waitAnswer() && answers.last().value("type") == QJsonValue("ok");
    }

    QWebSocket socket;
    QList<QJsonObject> answers;
    bool closed = false;
};
