// The engine's own players: the music bed (current track, a preloaded next track, crossfade
// and gapless advance), the jingle (which can duck the bed) and the cue (heard on the local
// output only). The mixer pulls their PCM block by block through PlayerSource::step.
//
// Threads: control calls (load, play, seek ...) on any caller's thread open and seek files
// themselves; a player thread keeps every track's ring topped up and frees tracks that left
// their player; the device thread's step only reads rings under the player lock. No file is
// opened, sought, decoded or freed under that lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/player_source.h"
#include "audio/player_track.h"
#include "core/core.h"
#include "hollin.h"

// The numbering of every player's state (the application's DeckState).
enum class PlayerState : int {
    None = QMX_PLAYER_NONE,
    Playing = QMX_PLAYER_PLAYING,
    Paused = QMX_PLAYER_PAUSED,
    Ended = QMX_PLAYER_ENDED,
};

enum class PlayerSlot : int { Music = 0, Next = 1, Cue = 2, Jingle = 3 };

constexpr double kMaxCrossfadeSeconds = 12.0;
constexpr double kSkipCrossfadeSeconds = 1.5;

class AudioPlayers : public PlayerSource {
public:
    AudioPlayers(int rate, int channels);
    ~AudioPlayers() override;
    AudioPlayers(const AudioPlayers&) = delete;
    AudioPlayers& operator=(const AudioPlayers&) = delete;

    // The player thread. Without it (tests) call serviceTracks() between blocks.
    bool startThread();
    // Stops the thread and frees every track; later control calls are refused.
    void shutdown();
    // What the tracks left after a service need of the player thread.
    enum class TrackActivity { none, quiet, playing };
    // Tops up every ring and frees the tracks that left their players; whether any track is
    // left, and whether one plays (the thread sleeps longer when none does).
    TrackActivity serviceTracks();
    // Frees the tracks that left their players (what the state queries do first).
    void freeReleasedTracks();

    // 0, -1 after shutdown or for a null path, -2 when the file cannot be opened (the player
    // is then unchanged).
    int loadMusic(const char* path);
    int preloadMusic(const char* path);
    int playJingle(const char* path, float gain, int ducks);
    int playCue(const char* path);

    void playMusic();
    void pauseMusic();
    void stopMusic();
    void stopJingle();
    void stopCue();
    void seek(PlayerSlot slot, double seconds);
    void setCrossfade(double seconds);
    double crossfadeSeconds() const { return crossfadeSeconds_.load(std::memory_order_relaxed); }
    // -1 without a next track, else 0 (the step carries the skip out).
    int skipToPreload();
    void clearPreload();

    int state(PlayerSlot slot);
    double positionSeconds(PlayerSlot slot);
    double durationSeconds(PlayerSlot slot);
    bool hasPreload();
    int advanceCount() const { return advances_.load(std::memory_order_relaxed); }
    bool crossfading();

    float jingleGain() const { return jingleGain_.load(std::memory_order_relaxed); }
    bool jingleDucks() const { return jingleDucks_.load(std::memory_order_relaxed) != 0; }

    // Device thread.
    void step(PlayerBlock& block) override;

private:
    // Ends the player thread's sleep at once (a track was added or music starts playing).
    void wakeThread();

    struct Slot {
        PlayerTrack* track = nullptr;  // owned by tracks_
        uint64_t cursorFrames = 0;
        PlayerState state = PlayerState::None;
    };
    struct Crossfade {
        bool running = false;
        uint64_t positionFrames = 0;
        uint64_t lengthFrames = 0;
    };

    int replace(PlayerSlot slot, const char* path, PlayerState firstState);
    void empty(PlayerSlot slot);
    // Under playerMutex_: puts `track` in `slot` and releases what was there.
    void putLocked(Slot& slot, PlayerTrack* track, PlayerState state);
    void stopCrossfadeLocked();
    // Under playerMutex_: the next track becomes the current one and plays.
    void advanceLocked();
    int readLocked(Slot& slot, float* dst, int frames);
    std::shared_ptr<PlayerTrack> trackOf(PlayerSlot slot);
    bool closed() const { return closed_.load(std::memory_order_acquire) != 0; }
    static void threadMain(void* arg);

    int rate_ = 0;
    int channels_ = 0;

    // Guards the slots, the crossfade and the advance bookkeeping. Taken by the device thread
    // for each block, and by control calls only around pointer and number changes. Innermost:
    // nothing is taken while it is held, and nothing slow runs under it.
    std::mutex playerMutex_;
    Slot slots_[4];
    Crossfade crossfade_;

    // Guards tracks_, the owners of every track a slot names or that waits to be freed. Taken
    // before playerMutex_ when both are needed.
    std::mutex tracksMutex_;
    std::vector<std::shared_ptr<PlayerTrack>> tracks_;

    std::atomic<double> crossfadeSeconds_{0.0};
    std::atomic<int> skipRequested_{0};
    std::atomic<int> advances_{0};
    std::atomic<float> jingleGain_{1.0f};
    std::atomic<int> jingleDucks_{1};
    std::atomic<int> closed_{0};

    // Guards wakeRequested_ and stopRequested_ for the player thread's sleep. Nothing else is
    // taken while it is held.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool wakeRequested_ = false;
    bool stopRequested_ = false;
    CoreThread thread_;
};
