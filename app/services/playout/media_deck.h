// The media deck: the one native media-file player of the process, feeding the studio's
// "Video file" source, with the state the deck card shows.
//
// Opening a file (and closing the one before) can take a good part of a second, so it runs on
// the deck's own worker thread and never on the caller's. The worker does one thing at a time,
// in the order of the calls: a control given while an open is still running (play, pause, seek,
// loop, stop) queues behind it, so the player always ends in the state the last call asked for.
// An open that has not started yet when a newer open or a stop comes is skipped.
#pragma once

#include "hollin_bindings/hollin_enums.h"

#include <QFuture>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class NativeCore;
class QThreadPool;

class MediaDeck {
public:
    // What an open ended in, with the file's length when it opened.
    enum class OpenResult { opened, failed, superseded };
    struct Opened {
        OpenResult result = OpenResult::failed;
        double duration = 0.0;
    };

    // Plays through `core` (the process's core when none is given).
    explicit MediaDeck(NativeCore* core = nullptr);
    ~MediaDeck();

    DeckState state() const { return state_; }
    double position() const { return position_; }
    double duration() const { return duration_; }
    const std::optional<QString>& path() const { return path_; }
    // How many opens the deck has been asked for.
    int opens() const { return opens_; }

    // Opens the file on the player feeding native source `source`, on the deck's worker. On
    // success the player is paused at the start. The deck's own state follows once the answer
    // is handed to takeOpened on the calling thread. Call every member from one thread.
    QFuture<Opened> open(int source, const QString& path);
    void takeOpened(const Opened& opened);
    void play();
    void pause();
    // The file is closed; the duration stays.
    void stop();
    void seek(double seconds);
    void setLoop(bool on);
    // Reads state, position and duration from the player while a file is open. Does nothing
    // while the worker is busy: the last values stay.
    void poll();
    // True while an open or a control queued behind one has not finished.
    bool busy() const { return pending_.load() > 0; }
    // Blocks until the worker has nothing left to do (shutdown and tests).
    void waitUntilIdle();

    // The file's length in seconds, -1 when it cannot be read. Safe on any thread.
    double probeDuration(const QString& path) const;
    // The deck plays every file the core can open.
    static bool canPlay() { return true; }

private:
    // Runs `control` now when the worker is idle, else after everything queued before it.
    void control(std::function<void(NativeCore&)> control);
    void enqueue(std::function<void()> job);

    NativeCore& core_;
    DeckState state_ = DeckState::stopped;
    double position_ = 0.0;
    double duration_ = 0.0;
    std::optional<QString> path_;
    int opens_ = 0;
    std::atomic<int> pending_{0};
    // Bumped by every open and stop: a queued open of an older number is skipped.
    std::atomic<quint64> generation_{0};
    // Last, so it is destroyed (and drained) first.
    std::unique_ptr<QThreadPool> worker_;
};
