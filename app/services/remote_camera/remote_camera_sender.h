// The sending end of the phone-camera link, run on the device that serves as a camera: it adds
// this device's camera to its own studio as a temporary source, connects to a computer that
// shows a pairing code, pairs, and sends the camera's picture ten times a second, 640 × 360,
// compressed with zlib at level 3.
//
// Between a connect and its stop it owns one feed source in the studio, at most one connection,
// one frame buffer and one frame timer; stop() releases each once. The feed source is marked
// "temporary" so that one left behind by a crash is removed at the next start
// (removeLeftoverFeeds).
#pragma once

#include "models/source_def.h"
#include "services/engine/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class NativeCore;
class QWebSocket;
class RemoteCameraEngine;
class StudioLibrary;

enum class SendState { idle, connecting, streaming, error };

class RemoteCameraSender : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;
    static constexpr int kFrameIntervalMs = 100;
    static constexpr int kCameraWarmupMs = 150;
    static constexpr int kConnectTimeoutMs = 8000;
    static constexpr int kAnswerTimeoutMs = 6000;
    static constexpr int kCompressionLevel = 3;
    // A tick is skipped while this much is still waiting to go out (a slow network).
    static constexpr qint64 kMaxUnsentBytes = 2 * 1024 * 1024;

    // `native` is the core the engine's slots live in (the process's core when none).
    RemoteCameraSender(RemoteCameraEngine* engine, StudioLibrary* studio, Clock* clock = nullptr,
                       NativeCore* native = nullptr, QObject* parent = nullptr);
    // Releases everything, as leaving the page does.
    ~RemoteCameraSender() override;

    SendState state() const { return state_; }
    std::optional<QString> message() const { return message_; }
    // Pictures sent since the last connect.
    int sent() const { return sent_; }
    SourcePtr feedSource() const { return feed_; }

    // Checks the fields, starts the camera, connects, pairs and starts sending.
    void connectTo(const QString& address, const QString& code, const QString& name);
    // The Stop button: releases everything and goes back to idle; a message shown stays.
    void stop();
    // Leaving the page: releases everything; an attempt under way finds the page closed.
    void close();

    static QString feedName() { return QStringLiteral("Remote camera feed"); }
    static QJsonObject feedConfig();
    static QString fieldsText() { return QStringLiteral("Enter the address and code shown on the computer."); }
    // Removes feed sources a previous run left in the studio; answers how many.
    static int removeLeftoverFeeds(StudioLibrary& studio);

signals:
    void changed();

private:
    void startCamera(int attempt);
    void openConnection(int attempt);
    void onText(int attempt, const QString& text);
    void onEnded(int attempt);
    void startStreaming();
    void sendFrame();
    void fail(int attempt, const QString& text);
    void release();
    bool current(int attempt) const { return !closed_ && attempt == attempt_; }
    void setState(SendState state, std::optional<QString> message);

    RemoteCameraEngine* engine_;
    StudioLibrary* studio_;
    Clock& clock_;
    NativeCore& native_;

    SendState state_ = SendState::idle;
    std::optional<QString> message_;
    int sent_ = 0;
    bool closed_ = false;
    // Each connect is one attempt; callbacks of an earlier attempt find a newer number.
    int attempt_ = 0;

    SourcePtr feed_;
    QString hostAndPort_;
    QString code_;
    QString name_;
    QPointer<QWebSocket> socket_;
    bool socketFailed_ = false;
    bool answered_ = false;
    std::vector<uint32_t> frame_;
    std::unique_ptr<Timer> frameTimer_;
    std::unique_ptr<Timer> stepTimer_;  // the warm-up wait, then the connect and answer limits
};
