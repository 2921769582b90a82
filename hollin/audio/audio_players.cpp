/*
 * Plays a music bed, a preloaded next track, a cue and a jingle for a mixer that asks for one
 * block at a time. A control call opens or seeks a track on its own thread, stores the owner in
 * tracks_ and then puts a raw pointer in a slot, from which step reads PCM. A track that leaves
 * its slot is only marked released; freeReleasedTracks drops the owner later, so step never closes
 * a decoder. The player thread alternates serviceTracks with a sleep that depends on what is
 * playing.
 */
#include "audio/audio_players.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kPlayerThreadPeriodMs = 10;
// With tracks loaded but none playing, the thread looks again this often. Play wakes it at
// once; this only bounds what a start it is not told of (a crossfade's incoming track, which
// the mixer starts) waits, well inside the two seconds a load reads ahead.
constexpr int kQuietPlayerPeriodMs = 500;
// The fade angle runs from 0 to this value: cosine falls from 1 to 0 while sine rises from 0 to 1,
// and the squares of the two gains always add up to 1.
constexpr double kHalfPi = 1.57079632679489661923;

int slotIndex(PlayerSlot slot) { return static_cast<int>(slot); }

}  // namespace

AudioPlayers::AudioPlayers(int rate, int channels) : rate_(rate), channels_(channels) {}

// The player thread uses this object's members, so it has to be joined before they are destroyed.
AudioPlayers::~AudioPlayers() { shutdown(); }

bool AudioPlayers::startThread() {
    if (thread_.impl) return true;
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        // A stop left over from before would make the new thread return after its first pass.
        stopRequested_ = false;
    }
    return core_thread_start(&thread_, &AudioPlayers::threadMain, this) == 0;
}

void AudioPlayers::threadMain(void* arg) {
    core_thread_name("hollin-players");
    auto* self = static_cast<AudioPlayers*>(arg);
    for (;;) {
        // The service runs without wakeMutex_. A wake that comes meanwhile sets wakeRequested_, so
        // the wait below finds its condition already true and returns at once.
        const TrackActivity activity = self->serviceTracks();
        std::unique_lock<std::mutex> lock(self->wakeMutex_);
        const auto woken = [self] { return self->stopRequested_ || self->wakeRequested_; };
        // Playing tracks are topped up every period; paused or ended ones use nothing up; with
        // no track there is nothing to do until one comes.
        switch (activity) {
        case TrackActivity::playing:
            self->wake_.wait_for(lock, std::chrono::milliseconds(kPlayerThreadPeriodMs), woken);
            break;
        case TrackActivity::quiet:
            self->wake_.wait_for(lock, std::chrono::milliseconds(kQuietPlayerPeriodMs), woken);
            break;
        case TrackActivity::none:
            self->wake_.wait(lock, woken);
            break;
        }
        if (self->stopRequested_) return;
        // One flag stands for any number of wakes, since a single pass serves every track. It is
        // cleared under the lock that wakeThread sets it under, so a later wake is kept for the
        // next round.
        self->wakeRequested_ = false;
    }
}

void AudioPlayers::wakeThread() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        // Set under the mutex so that it cannot fall between the thread's check of the condition
        // and its going to sleep, where the notify would be lost.
        wakeRequested_ = true;
    }
    wake_.notify_all();
}

void AudioPlayers::shutdown() {
    // Set before the tracks are taken away. replace checks it again under tracksMutex_, so a track
    // being opened right now is either stored in time to be swapped out below or refused.
    closed_.store(1, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    // Joined with no lock held, because the thread needs wakeMutex_ to leave its wait and the
    // other two to finish a pass.
    core_thread_join(&thread_);

    std::vector<std::shared_ptr<PlayerTrack>> all;
    {
        std::lock_guard<std::mutex> tracksLock(tracksMutex_);
        {
            std::lock_guard<std::mutex> lock(playerMutex_);
            for (Slot& slot : slots_) putLocked(slot, nullptr, PlayerState::None);
            crossfade_ = Crossfade{};
        }
        all.swap(tracks_);
    }
    // The decoders close here, outside every lock.
}

AudioPlayers::TrackActivity AudioPlayers::serviceTracks() {
    // Copies of the owners let topUp decode without a lock. A track released in the meantime stays
    // alive until this list goes.
    std::vector<std::shared_ptr<PlayerTrack>> live;
    {
        std::lock_guard<std::mutex> lock(tracksMutex_);
        live.reserve(tracks_.size());
        for (const auto& track : tracks_) {
            if (!track->released()) live.push_back(track);
        }
    }
    for (const auto& track : live) track->topUp();
    freeReleasedTracks();
    {
        std::lock_guard<std::mutex> lock(tracksMutex_);
        if (tracks_.empty()) return TrackActivity::none;
    }
    // tracksMutex_ is already let go here; the answer needs only the slots. Music paused in
    // mid-fade still counts as playing, because the Next slot keeps its Playing state.
    std::lock_guard<std::mutex> lock(playerMutex_);
    for (const Slot& slot : slots_) {
        if (slot.track && slot.state == PlayerState::Playing) return TrackActivity::playing;
    }
    return crossfade_.running ? TrackActivity::playing : TrackActivity::quiet;
}

void AudioPlayers::freeReleasedTracks() {
    std::vector<std::shared_ptr<PlayerTrack>> dead;
    {
        std::lock_guard<std::mutex> lock(tracksMutex_);
        auto keep = std::stable_partition(tracks_.begin(), tracks_.end(),
                                          [](const std::shared_ptr<PlayerTrack>& t) { return !t->released(); });
        // The owners are moved out, so the erase below drops only empty pointers and closes no
        // decoder under the lock.
        dead.assign(std::make_move_iterator(keep), std::make_move_iterator(tracks_.end()));
        tracks_.erase(keep, tracks_.end());
    }
    // `dead` closes its decoders here, outside the lock.
}

void AudioPlayers::putLocked(Slot& slot, PlayerTrack* track, PlayerState state) {
    // Once released, the track may be freed by another thread at any moment, as freeReleasedTracks
    // does not take playerMutex_. The old pointer must not be used after this.
    if (slot.track) slot.track->release();
    slot.track = track;
    slot.cursorFrames = 0;
    slot.state = track ? state : PlayerState::None;
}

// The incoming track stays in the Next slot, paused, with its cursor where the fade had brought
// it; it is not rewound.
void AudioPlayers::stopCrossfadeLocked() {
    if (!crossfade_.running) return;
    crossfade_ = Crossfade{};
    Slot& next = slots_[slotIndex(PlayerSlot::Next)];
    if (next.track) next.state = PlayerState::Paused;
}

void AudioPlayers::advanceLocked() {
    Slot& current = slots_[slotIndex(PlayerSlot::Music)];
    Slot& next = slots_[slotIndex(PlayerSlot::Next)];
    if (current.track) current.track->release();
    // The cursor is copied along, so the position goes on from what the fade already played: after
    // a 3 s fade the new track stands at about 3 s.
    current = next;
    current.state = current.track ? PlayerState::Playing : PlayerState::None;
    // Reset directly and not through putLocked, which would release the track that has just become
    // the current one.
    next = Slot{};
    crossfade_ = Crossfade{};
    advances_.fetch_add(1, std::memory_order_relaxed);
}

int AudioPlayers::replace(PlayerSlot which, const char* path, PlayerState firstState) {
    if (closed() || !path) return -1;
    std::string reason;
    // Opened before any lock is taken, as this can be slow. On failure the slot still holds what
    // it held before.
    std::unique_ptr<PlayerTrack> opened = PlayerTrack::open(path, rate_, channels_, &reason);
    if (!opened) {
        core_log("audio: cannot play %s (%s)", path, reason.c_str());
        return -2;
    }
    std::shared_ptr<PlayerTrack> track(std::move(opened));
    {
        std::lock_guard<std::mutex> tracksLock(tracksMutex_);
        if (closed()) return -1;
        // The owner is stored before a slot names the track, and both happen under tracksMutex_,
        // so trackOf never meets a slot whose track has no owner.
        tracks_.push_back(track);
        std::lock_guard<std::mutex> lock(playerMutex_);
        PlayerState state = firstState;
        if (which == PlayerSlot::Music) stopCrossfadeLocked();
        // The incoming track of a running crossfade is swapped and the fade goes on into it.
        if (which == PlayerSlot::Next && crossfade_.running) state = PlayerState::Playing;
        putLocked(slots_[slotIndex(which)], track.get(), state);
    }
    wakeThread();
    // Frees the track just replaced on the caller's thread instead of leaving it to the player
    // thread's next pass.
    freeReleasedTracks();
    return 0;
}

void AudioPlayers::empty(PlayerSlot which) {
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        // Stopping the music during a crossfade keeps the incoming track as a paused preload; only
        // the Music slot is emptied.
        if (which == PlayerSlot::Music) stopCrossfadeLocked();
        putLocked(slots_[slotIndex(which)], nullptr, PlayerState::None);
    }
    freeReleasedTracks();
}

int AudioPlayers::loadMusic(const char* path) { return replace(PlayerSlot::Music, path, PlayerState::Paused); }

// Loaded paused, since step itself starts the next track by crossfade, skip or gapless advance.
int AudioPlayers::preloadMusic(const char* path) { return replace(PlayerSlot::Next, path, PlayerState::Paused); }

int AudioPlayers::playJingle(const char* path, float gain, int ducks) {
    if (closed() || !path) return -1;
    // Stored before the track is placed, so the new jingle's first block already has them. A gain
    // of 3.5 becomes 2, a negative one 0, and NaN or infinity 1.
    jingleGain_.store(std::isfinite(gain) ? std::clamp(gain, 0.0f, 2.0f) : 1.0f, std::memory_order_relaxed);
    jingleDucks_.store(ducks ? 1 : 0, std::memory_order_relaxed);
    return replace(PlayerSlot::Jingle, path, PlayerState::Playing);
}

int AudioPlayers::playCue(const char* path) { return replace(PlayerSlot::Cue, path, PlayerState::Playing); }

void AudioPlayers::playMusic() {
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        Slot& current = slots_[slotIndex(PlayerSlot::Music)];
        if (!current.track) return;
        ended = current.state == PlayerState::Ended;
        if (!ended) current.state = PlayerState::Playing;
    }
    // The lock has to be released first: seek takes tracksMutex_ and then playerMutex_ itself.
    if (ended) {
        // An ended track starts again from its beginning; the seek leaves it paused.
        seek(PlayerSlot::Music, 0.0);
        std::lock_guard<std::mutex> lock(playerMutex_);
        Slot& current = slots_[slotIndex(PlayerSlot::Music)];
        // Checked again because the slot may have changed while unlocked. If the seek failed, the
        // state is still Ended and the music does not start.
        if (current.track && current.state == PlayerState::Paused) current.state = PlayerState::Playing;
    }
    wakeThread();
}

void AudioPlayers::pauseMusic() {
    std::lock_guard<std::mutex> lock(playerMutex_);
    Slot& current = slots_[slotIndex(PlayerSlot::Music)];
    // Only a playing track can be paused, so Ended stays Ended and playMusic can still tell that
    // it must rewind. A running crossfade is left as it is; step holds it until the music plays
    // again.
    if (current.state == PlayerState::Playing) current.state = PlayerState::Paused;
}

void AudioPlayers::stopMusic() { empty(PlayerSlot::Music); }

void AudioPlayers::stopJingle() { empty(PlayerSlot::Jingle); }

void AudioPlayers::stopCue() { empty(PlayerSlot::Cue); }

// Turns a slot's raw pointer into a shared owner, which keeps the track alive after the locks are
// gone. tracksMutex_ is held throughout so that the owner cannot be erased between the two
// lookups. An empty slot matches no owner and gives null.
std::shared_ptr<PlayerTrack> AudioPlayers::trackOf(PlayerSlot which) {
    std::lock_guard<std::mutex> tracksLock(tracksMutex_);
    PlayerTrack* raw = nullptr;
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        raw = slots_[slotIndex(which)].track;
    }
    for (const auto& track : tracks_) {
        if (track.get() == raw) return track;
    }
    return nullptr;
}

void AudioPlayers::seek(PlayerSlot which, double seconds) {
    if (closed()) return;
    std::shared_ptr<PlayerTrack> old = trackOf(which);
    if (!old) return;
    // NaN and minus infinity seek to the start; plus infinity becomes a huge number that the next
    // steps bring down to the end.
    const double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : (seconds > 0 ? 1e300 : 0.0);
    const double wanted = clamped * rate_;
    // Converting a double beyond the range of uint64_t is undefined, so values from 1.8e19, just
    // below 2^64, are replaced by the maximum.
    uint64_t frame = wanted >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(wanted);
    const uint64_t length = old->lengthFrames();
    // A seek past the end lands on the last frame: with 48000 frames, frame 60000 becomes 47999. A
    // length of 0 sets no limit.
    if (length > 0 && frame >= length) frame = length < 2 ? 0 : length - 1;

    // The decoder is sought and a fresh ring filled here, on the caller's thread; only the
    // swap of the two tracks happens under the player lock.
    std::unique_ptr<PlayerTrack> fresh = old->seekedCopy(frame);
    // A failed seek leaves the old track in its slot, playing on from where it is.
    if (!fresh) {
        core_log("audio: cannot seek to %.3f s", static_cast<double>(frame) / rate_);
        return;
    }
    std::shared_ptr<PlayerTrack> track(std::move(fresh));
    {
        std::lock_guard<std::mutex> tracksLock(tracksMutex_);
        tracks_.push_back(track);
        std::lock_guard<std::mutex> lock(playerMutex_);
        // The old track may have moved on (the next track became the current one meanwhile):
        // the sought copy takes its place wherever it is now.
        bool placed = false;
        for (Slot& slot : slots_) {
            if (slot.track != old.get()) continue;
            old->release();
            slot.track = track.get();
            slot.cursorFrames = frame;
            // A playing track goes on playing from the new place; an ended one has sound again but
            // waits for playMusic.
            if (slot.state == PlayerState::Ended) slot.state = PlayerState::Paused;
            placed = true;
        }
        // The old track has left every slot meanwhile, so the copy is not wanted and is freed by
        // the call below.
        if (!placed) track->release();
    }
    wakeThread();
    freeReleasedTracks();
}

// Limits the length to 0..12 s: 20 or plus infinity gives 12, NaN gives 0. step reads it only when
// deciding to start a fade, so a running one keeps its length.
void AudioPlayers::setCrossfade(double seconds) {
    const double stored = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxCrossfadeSeconds)
                                                 : (seconds > 0 ? kMaxCrossfadeSeconds : 0.0);
    crossfadeSeconds_.store(stored, std::memory_order_relaxed);
}

int AudioPlayers::skipToPreload() {
    if (closed()) return -1;
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (!slots_[slotIndex(PlayerSlot::Next)].track) return -1;
    // Only a request, taken up by the next step. Several skips before that block count as one.
    skipRequested_.store(1, std::memory_order_relaxed);
    return 0;
}

void AudioPlayers::clearPreload() {
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        // The incoming track of a running crossfade is already being heard, so it is not taken
        // away.
        if (crossfade_.running) return;
        putLocked(slots_[slotIndex(PlayerSlot::Next)], nullptr, PlayerState::None);
    }
    freeReleasedTracks();
}

int AudioPlayers::state(PlayerSlot which) {
    // Except for a cue query, this may close decoders on the calling thread, so it runs before
    // playerMutex_ is taken.
    if (which != PlayerSlot::Cue) freeReleasedTracks();
    std::lock_guard<std::mutex> lock(playerMutex_);
    return static_cast<int>(slots_[slotIndex(which)].state);
}

double AudioPlayers::positionSeconds(PlayerSlot which) {
    std::lock_guard<std::mutex> lock(playerMutex_);
    // Counts the frames step has read from the track, counted from the last seek target: 72000
    // frames at a rate of 48000 are 1.5 s.
    return rate_ > 0 ? static_cast<double>(slots_[slotIndex(which)].cursorFrames) / rate_ : 0.0;
}

double AudioPlayers::durationSeconds(PlayerSlot which) {
    std::lock_guard<std::mutex> lock(playerMutex_);
    const Slot& slot = slots_[slotIndex(which)];
    return (rate_ > 0 && slot.track) ? static_cast<double>(slot.track->lengthFrames()) / rate_ : 0.0;
}

bool AudioPlayers::hasPreload() {
    std::lock_guard<std::mutex> lock(playerMutex_);
    return slots_[slotIndex(PlayerSlot::Next)].track != nullptr;
}

bool AudioPlayers::crossfading() {
    std::lock_guard<std::mutex> lock(playerMutex_);
    return crossfade_.running;
}

// The cursor moves by the frames really delivered, so a short read does not push the position
// ahead. Only the track's own finished flag ends it; a short read alone does not.
int AudioPlayers::readLocked(Slot& slot, float* dst, int frames) {
    if (!slot.track || slot.state != PlayerState::Playing) return 0;
    bool finished = false;
    const int got = slot.track->read(dst, frames, finished);
    slot.cursorFrames += static_cast<uint64_t>(got);
    if (finished) slot.state = PlayerState::Ended;
    return got;
}

void AudioPlayers::step(PlayerBlock& block) {
    const int n = block.frames;
    block.jingleGain = jingleGain_.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(playerMutex_);
    Slot& current = slots_[slotIndex(PlayerSlot::Music)];
    Slot& next = slots_[slotIndex(PlayerSlot::Next)];
    // Taken and cleared in one go even if there is nothing to skip to, so that an old request
    // cannot hit a track preloaded later.
    const bool skip = skipRequested_.exchange(0, std::memory_order_relaxed) != 0;

    // A skip during a crossfade jumps straight into the incoming track.
    if (crossfade_.running && (skip || !next.track)) advanceLocked();

    // After the advance above the Next slot is empty, so no second fade can start in the same
    // block.
    if (!crossfade_.running) {
        if (current.state == PlayerState::Playing && next.track) {
            const uint64_t length = current.track->lengthFrames();
            const uint64_t remaining = length > current.cursorFrames ? length - current.cursorFrames : 0;
            const auto fadeFrames = static_cast<uint64_t>(crossfadeSeconds_.load(std::memory_order_relaxed) * rate_);
            uint64_t start = 0;
            if (skip) {
                start = static_cast<uint64_t>(kSkipCrossfadeSeconds * rate_);
            } else if (fadeFrames > 0 && length > 0 && remaining <= fadeFrames) {
                // The fade is as long as what is left, so both end together. At a rate of 48000, a
                // 3 s crossfade is 144000 frames; if the first block inside that range finds
                // 143900 left, the fade takes 143900. At least 1 keeps the length usable as a
                // divisor below.
                start = std::max<uint64_t>(remaining, 1);
            }
            if (start > 0) {
                crossfade_.running = true;
                crossfade_.positionFrames = 0;
                crossfade_.lengthFrames = start;
                next.state = PlayerState::Playing;
            }
        } else if (skip && next.track) {
            // Not playing: the next track takes over at once and plays.
            advanceLocked();
        }
    }

    // Noted before the read, which may turn the state to Ended. It tells a track that ends in this
    // block from one that had ended earlier; after the latter, a newly preloaded track does not
    // start by itself.
    const bool wasPlaying = current.state == PlayerState::Playing;
    readLocked(current, block.music, n);

    if (crossfade_.running) {
        // A paused bed holds its crossfade where it is.
        if (wasPlaying) {
            readLocked(next, block.nextTrack, n);
            const double length = static_cast<double>(crossfade_.lengthFrames);
            // Gains for the block's first and last edge. With a length of 72000 and 480 frames per
            // block, the first block fades out from 1 to about 0.99995 and in from 0 to about
            // 0.0105; halfway both are about 0.707. The min holds the angle at its end when the
            // last block overshoots.
            const double t0 = std::min(1.0, static_cast<double>(crossfade_.positionFrames) / length) * kHalfPi;
            const double t1 = std::min(1.0, static_cast<double>(crossfade_.positionFrames + n) / length) * kHalfPi;
            block.crossfading = true;
            block.fadeOutStart = static_cast<float>(std::cos(t0));
            block.fadeOutEnd = static_cast<float>(std::cos(t1));
            block.fadeInStart = static_cast<float>(std::sin(t0));
            block.fadeInEnd = static_cast<float>(std::sin(t1));
            // Moves by the whole block even if a track delivered less, so the fade keeps to time.
            crossfade_.positionFrames += static_cast<uint64_t>(n);
            // The fade runs its whole length; it ends early only when the outgoing track does.
            if (crossfade_.positionFrames >= crossfade_.lengthFrames || current.state != PlayerState::Playing) {
                advanceLocked();
            }
        }
    } else if (wasPlaying && current.state == PlayerState::Ended && next.track) {
        // The track ended without a crossfade (none set, or its length was unknown so none
        // could start in time): the next one follows from the next block on.
        advanceLocked();
    }

    Slot& cue = slots_[slotIndex(PlayerSlot::Cue)];
    readLocked(cue, block.cue, n);

    Slot& jingle = slots_[slotIndex(PlayerSlot::Jingle)];
    // Tested before the read, so the block that holds the jingle's last frames is still reported
    // as played, with its ducking.
    if (jingle.state == PlayerState::Playing) {
        readLocked(jingle, block.jingle, n);
        block.jinglePlayed = true;
        block.jingleDucks = jingleDucks_.load(std::memory_order_relaxed) != 0;
        // A finished jingle leaves its player at once; the player thread frees it.
        if (jingle.state == PlayerState::Ended) putLocked(jingle, nullptr, PlayerState::None);
    }
}
