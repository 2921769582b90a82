#pragma once

// What the broadcast worker tests share: the real packet queue of libhollin.so fed as the
// encoders feed it, a stand-in for the encoder's live controls until the encoder itself is in
// the library, a programme made of real H.264 and AAC packets, and a clock the test moves.

#include "services/streaming/broadcast_clock.h"
#include "services/streaming/broadcast_native.h"

#include "media_fixtures.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The core's queue, opened once per process (HOLLIN_LIBRARY).
class CoreQueue {
public:
    static CoreQueue& instance();
    bool ok() const { return push != nullptr; }
    const QString& error() const { return failure; }
    void clear() const;
    void pushPacket(int kind, bool key, int64_t ptsUs, int64_t dtsUs, const QByteArray& data) const;

private:
    CoreQueue();
    void (*push)(int, int, int64_t, int64_t, const void*, int) = nullptr;
    void (*clearQueue)() = nullptr;
    QString failure;
};

// The encoder's live controls as plain words, read by the test's programme.
struct EncoderControls {
    std::atomic<int> kbps{0};
    std::atomic<int> keyframeRequests{0};
};

// The real queue, with the encoder's bit rate and key-frame requests kept in EncoderControls.
class QueueWithEncoderStandIn : public HollinBroadcastNative {
public:
    explicit QueueWithEncoderStandIn(std::shared_ptr<EncoderControls> controls) : controls(std::move(controls)) {}
    int encoderBitrate() override { return controls->kbps.load(); }
    void setEncoderBitrate(int kbps) override { controls->kbps.store(kbps); }
    void requestKeyframe() override { controls->keyframeRequests.fetch_add(1); }

private:
    std::shared_ptr<EncoderControls> controls;
};

// Pushes a live programme into the queue at real time: 30 video frames and 46.875 AAC frames
// a second, the video padded with filler units up to the encoder's current rate. A key-frame
// request makes the next frame the fixture's next IDR, as an encoder would.
class ProgrammeFeeder : public QObject {
public:
    ProgrammeFeeder(const MediaFixture& fixture, std::shared_ptr<EncoderControls> controls);
    void start();
    void stop();
    // Pushes the configurations and frames for this many ms of programme at once.
    void pushBurst(int durationMs);
    int64_t framesPushed() const { return videoFrames; }

private:
    void tick();
    void pushVideo();
    void pushAudio();

    const MediaFixture& fixture;
    std::shared_ptr<EncoderControls> controls;
    QTimer timer;
    int64_t startUs = 0;
    int64_t videoFrames = 0;
    int64_t audioFrames = 0;
    size_t videoIndex = 0;
    size_t audioIndex = 0;
    int seenRequests = 0;
    bool configsSent = false;
};

// A clock the test moves.
class ManualClock : public BroadcastClock {
public:
    int64_t nowMs() const override { return ms.load(); }
    void advance(int64_t deltaMs) { ms.fetch_add(deltaMs); }

private:
    std::atomic<int64_t> ms{1000};
};

// Real time, running `factor` times faster, for timed rules end to end.
class FastClock : public BroadcastClock {
public:
    explicit FastClock(int factor) : factor(factor) { started.start(); }
    int64_t nowMs() const override { return started.elapsed() * factor; }

private:
    QElapsedTimer started;
    int factor = 1;
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
