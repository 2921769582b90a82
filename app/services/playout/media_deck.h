// The media deck: the one native media-file player of the process, feeding the studio's
// "Video file" source, with the state the deck card shows.
#pragma once

#include "hollin_bindings/hollin_enums.h"

#include <QString>
#include <optional>

class NativeCore;

class MediaDeck {
public:
    // Plays through `core` (the process's core when none is given).
    explicit MediaDeck(NativeCore* core = nullptr);

    DeckState state() const { return state_; }
    double position() const { return position_; }
    double duration() const { return duration_; }
    const std::optional<QString>& path() const { return path_; }

    // Opens the file on the player feeding native source `source`; false when the core refuses
    // it. On success the duration is read and the deck is paused at the start.
    bool open(int source, const QString& path);
    void play();
    void pause();
    // The file is closed; the duration stays.
    void stop();
    void seek(double seconds);
    void setLoop(bool on);
    // Reads state, position and duration from the player while a file is open.
    void poll();

    // The file's length in seconds, -1 when it cannot be read. Safe on any thread.
    double probeDuration(const QString& path) const;
    // The deck plays every file the core can open.
    static bool canPlay() { return true; }

private:
    NativeCore& core_;
    DeckState state_ = DeckState::stopped;
    double position_ = 0.0;
    double duration_ = 0.0;
    std::optional<QString> path_;
};
