#include "services/playout/media_deck.h"

#include "hollin_bindings/hollin.h"

bool MediaDeck::open(int source, const QString& path) {
    path_ = path;
    position_ = 0.0;
    duration_ = 0.0;
    if (Hollin::mediaOpen(source, path) != 0) return false;
    duration_ = Hollin::mediaDuration();
    state_ = DeckState::paused;
    return true;
}

void MediaDeck::play() {
    Hollin::mediaPlay();
    state_ = DeckState::playing;
}

void MediaDeck::pause() {
    Hollin::mediaPause();
    state_ = DeckState::paused;
}

void MediaDeck::stop() {
    Hollin::mediaStop();
    state_ = DeckState::stopped;
    path_.reset();
    position_ = 0.0;
}

void MediaDeck::seek(double seconds) {
    Hollin::mediaSeek(seconds);
    position_ = seconds;
}

void MediaDeck::setLoop(bool on) { Hollin::setMediaLoop(on); }

void MediaDeck::poll() {
    if (!path_) return;
    state_ = Hollin::mediaState();
    position_ = Hollin::mediaPosition();
    duration_ = Hollin::mediaDuration();
}

double MediaDeck::probeDuration(const QString& path) { return Hollin::mediaProbeDuration(path); }
