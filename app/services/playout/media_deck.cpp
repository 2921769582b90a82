/*
 * Drives the native player through a single worker thread while keeping its own copy of state,
 * position and duration for the caller. open() resets that copy and queues the slow work;
 * takeOpened() applies the answer, and poll() refreshes the copy once the worker is idle. pending_
 * tells whether calls must queue, and generation_ lets newer calls cancel opens still waiting.
 */
#include "services/playout/media_deck.h"

#include "services/engine/native_core.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

MediaDeck::MediaDeck(NativeCore* core) : core_(core ? *core : NativeCore::hollin()), worker_(new QThreadPool) {
    // One thread is what keeps queued jobs in call order; the negative expiry keeps that thread
    // alive between jobs.
    worker_->setMaxThreadCount(1);
    worker_->setExpiryTimeout(-1);
}

// Queued jobs use this object's members, so they must finish before it goes away.
MediaDeck::~MediaDeck() { waitUntilIdle(); }

void MediaDeck::waitUntilIdle() { worker_->waitForDone(); }

void MediaDeck::enqueue(std::function<void()> job) {
    // Counted before the job starts, so busy() is true as soon as the call returns and a following
    // control queues behind it.
    ++pending_;
    worker_->start([this, job = std::move(job)] {
        job();
        --pending_;
    });
}

void MediaDeck::control(std::function<void(NativeCore&)> control) {
    if (!busy()) {
        control(core_);
        return;
    }
    NativeCore* core = &core_;
    enqueue([core, control = std::move(control)] { control(*core); });
}

QFuture<MediaDeck::Opened> MediaDeck::open(int source, const QString& path) {
    ++opens_;
    path_ = path;
    position_ = 0.0;
    duration_ = 0.0;
    state_ = DeckState::stopped;
    const quint64 generation = ++generation_;
    ++pending_;
    NativeCore* core = &core_;
    return QtConcurrent::run(worker_.get(), [this, core, source, path, generation] {
        Opened answer{OpenResult::superseded, 0.0};
        // Checked when the job's turn comes: after two quick opens numbered 1 and 2, a still
        // waiting job 1 sees 2 and leaves the player alone.
        if (generation == generation_.load()) {
            if (core->mediaOpen(source, path) == 0) {
                answer = Opened{OpenResult::opened, core->mediaDuration()};
            } else {
                answer.result = OpenResult::failed;
            }
        }
        --pending_;
        return answer;
    });
}

void MediaDeck::takeOpened(const Opened& opened) {
    // A failed or superseded open leaves the deck's state as it is.
    if (opened.result != OpenResult::opened) return;
    duration_ = opened.duration;
    state_ = DeckState::paused;
}

void MediaDeck::play() {
    control([](NativeCore& core) { core.mediaPlay(); });
    // Recorded at once, even if the control is still queued, so the caller sees the state it asked
    // for.
    state_ = DeckState::playing;
}

void MediaDeck::pause() {
    control([](NativeCore& core) { core.mediaPause(); });
    state_ = DeckState::paused;
}

void MediaDeck::stop() {
    // Raised before the stop is queued, so an open still waiting ahead of it is skipped.
    ++generation_;
    control([](NativeCore& core) { core.mediaStop(); });
    state_ = DeckState::stopped;
    path_.reset();
    position_ = 0.0;
}

void MediaDeck::seek(double seconds) {
    control([seconds](NativeCore& core) { core.mediaSeek(seconds); });
    position_ = seconds;
}

void MediaDeck::setLoop(bool on) {
    control([on](NativeCore& core) { core.setMediaLoop(on); });
}

void MediaDeck::poll() {
    // While controls are queued, the player's values could overwrite the state those calls have
    // just recorded.
    if (!path_ || busy()) return;
    state_ = core_.mediaState();
    position_ = core_.mediaPosition();
    duration_ = core_.mediaDuration();
}

double MediaDeck::probeDuration(const QString& path) const { return core_.mediaProbeDuration(path); }
