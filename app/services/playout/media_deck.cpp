#include "services/playout/media_deck.h"

#include "services/engine/native_core.h"

MediaDeck::MediaDeck(NativeCore* core) : core_(core ? *core : NativeCore::hollin()) {}

bool MediaDeck::open(int source, const QString& path) {
    path_ = path;
    position_ = 0.0;
    duration_ = 0.0;
    if (core_.mediaOpen(source, path) != 0) return false;
    duration_ = core_.mediaDuration();
    state_ = DeckState::paused;
    return true;
}

void MediaDeck::play() {
    core_.mediaPlay();
    state_ = DeckState::playing;
}

void MediaDeck::pause() {
    core_.mediaPause();
    state_ = DeckState::paused;
}

void MediaDeck::stop() {
    core_.mediaStop();
    state_ = DeckState::stopped;
    path_.reset();
    position_ = 0.0;
}

void MediaDeck::seek(double seconds) {
    core_.mediaSeek(seconds);
    position_ = seconds;
}

void MediaDeck::setLoop(bool on) { core_.setMediaLoop(on); }

void MediaDeck::poll() {
    if (!path_) return;
    state_ = core_.mediaState();
    position_ = core_.mediaPosition();
    duration_ = core_.mediaDuration();
}

double MediaDeck::probeDuration(const QString& path) const { return core_.mediaProbeDuration(path); }
