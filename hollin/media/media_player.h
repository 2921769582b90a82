// The media-file player: one clip decoded on a thread of its own, its pictures pushed into a
// video source when they fall due on the core clock, its sound pushed into the mixer's media
// feed. The process has at most one player (see media_exports.cpp for the controls).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/core.h"
#include "core/wake_word.h"
#include "platform/media/media_reader.h"

// DeckState: the player's state as qmx_media_state reports it.
enum MediaState : int {
    kMediaStopped = 0,
    kMediaPlaying = 1,
    kMediaPaused = 2,
    kMediaEnded = 3,
};

// Sound is decoded while the media feed holds less than this, and never further ahead of the
// playback position than this.
constexpr double kMediaSoundAheadS = 0.4;
constexpr int kMediaSoundAheadMs = 400;
// Sound more than this behind the position is dropped instead of played late.
constexpr double kMediaSoundStaleS = 0.5;
// A picture due within this is shown now; one this late or later is skipped.
constexpr double kMediaPictureEarlyS = 0.002;
constexpr double kMediaPictureLateS = 0.25;
// At the end of the pictures, remaining sound is waited for at most this long past the
// clip's duration, so a feed that nobody drains cannot hold the player at the end forever.
constexpr double kMediaEndGraceS = 1.0;

struct MediaPlayer {
    std::unique_ptr<MediaReader> reader;  // used by the player thread only, once it runs
    int source = -1;
    bool hasSound = false;
    int sampleRate = 0;
    int channels = 0;
    double durationS = 0.0;

    std::atomic<int> state{kMediaStopped};
    std::atomic<bool> loop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> seekRequested{false};
    std::atomic<double> seekTargetS{0.0};
    // Written by the thread while playing and on seeks, and by play and pause.
    std::atomic<double> positionS{0.0};
    std::atomic<double> clockBaseS{0.0};  // core clock time at which clip time 0 plays
    std::atomic<double> heldPositionS{0.0};

    // Guards the pairing of "still playing, no seek waiting" with a push into the media feed,
    // so that no sound lands in the feed after pause emptied it. Taken by the player thread
    // and by pause (under the media lock); nothing is taken while it is held.
    std::mutex soundGate;

    // Bumped by the controls that give a waiting player work (play, seek, close): while it is
    // paused, ended or stopped, the thread sleeps on it instead of looking again and again.
    WakeWord controls;

    CoreThread thread;
};

// What the player thread knows about its place in the clip between passes of its loop.
struct PlayCursor {
    bool pictureHeld = false;
    double pictureTimeS = 0.0;
    bool videoEnded = false;
    bool soundEnded = true;
    double soundReadToS = 0.0;  // end of the sound read so far
    double picturesToS = 0.0;   // end of the last picture read so far
    // Looping: the start of the next round, read while this round's last picture is on show,
    // so that going round costs no seek and no decoding when the round ends.
    bool nextRoundReady = false;
    bool nextPictureHeld = false;  // the reader holds the next round's first picture
    double nextPictureTimeS = 0.0;

    void restart(const MediaPlayer& p, double atS);
};

// The player thread's body; `arg` is the MediaPlayer.
void media_player_run(void* arg);
// One piece of the player thread's work while playing, at `positionS` on the clip's clock:
// feeding sound, reading a picture, showing it when due, or waiting for the clip's end and
// then going round or ending. Sleeps a few milliseconds at most while nothing falls due.
void media_player_step(MediaPlayer& p, PlayCursor& cursor, double positionS);
// Playback position in seconds as the controls report it.
double media_player_position(const MediaPlayer& p);
