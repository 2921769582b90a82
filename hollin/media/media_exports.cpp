// The player's controls: open, play, pause, stop, seek, loop and the state queries, all
// under the media lock.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "core/core.h"
#include "hollin.h"
#include "media/media_player.h"
#include "video/source_feeders.h"

namespace {

struct MediaDeck {
    // Guards `current` and every control operation. Opening and closing run under it (closing
    // joins the player thread, which never takes it). The player's sound gate may be taken
    // while it is held, never the other way round.
    std::mutex lock;
    // Null while no clip is open. A player is stored here after its thread has started, and leaves
    // through closePlayer.
    std::unique_ptr<MediaPlayer> current;
};

MediaDeck& deck() {
    // Process lifetime: the player thread may still run while the process ends.
    static MediaDeck* instance = new MediaDeck();
    return *instance;
}

// The caller holds the deck's lock; an empty pointer is left alone, so stopping twice is harmless.
void closePlayer(std::unique_ptr<MediaPlayer>& player) {
    if (!player) return;
    // Cleared before the wake: a thread sleeping on `controls` tests `running` again when it comes
    // round its loop, and a wake sent first could let it go back to sleep and hang the join.
    player->running = false;
    player->state = kMediaStopped;
    player->controls.wake();
    core_thread_join(&player->thread);
    // The feed is emptied after the join because the thread may have been in the middle of a push
    // until then. The reader goes last, once no thread uses it.
    qmx_media_audio_clear();
    player.reset();
}

// Video shutdown stops the player before it destroys the sources.
void stopForVideoShutdown() {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    closePlayer(d.current);
}

}  // namespace

extern "C" {

// Returns 0 on success, -1 for a null path or a thread that did not start, -2 when the file cannot
// be opened. The old player is closed before the new path is tried, so a failed open leaves no
// clip open.
QMX_API int qmx_media_open(int source, const char* path) {
    if (!path) return -1;
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    closePlayer(d.current);

    std::string reason;
    std::unique_ptr<MediaReader> reader = MediaReader::open(path, true, &reason);
    if (!reader) {
        core_log("media: open failed (%s)", reason.c_str());
        return -2;
    }
    auto player = std::make_unique<MediaPlayer>();
    player->source = source;
    player->hasSound = reader->hasSound();
    player->sampleRate = reader->sampleRate();
    player->channels = reader->channels();
    player->durationS = reader->durationS();
    // Read here for the log line, since the reader moves into the player next and belongs to its
    // thread once that runs.
    const int width = reader->width();
    const int height = reader->height();
    player->reader = std::move(reader);
    player->state = kMediaPaused;
    // Has to be true before the thread starts, or its loop would end at once. Being paused, the
    // thread then sleeps until play, seek or close wakes it.
    player->running = true;
    player->clockBaseS = core_now_seconds();
    video_feeders_register(&stopForVideoShutdown);
    if (core_thread_start(&player->thread, &media_player_run, player.get()) != 0) {
        core_log("media: the player thread could not start");
        return -1;
    }
    core_log("media: opened %dx%d, %.1fs, audio %s", width, height, player->durationS,
             player->hasSound ? "yes" : "no");
    // Moving the pointer does not move the player itself, so the address given to the thread stays
    // valid.
    d.current = std::move(player);
    return 0;
}

QMX_API void qmx_media_play(void) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    MediaPlayer* p = d.current.get();
    if (!p) return;
    // Playing an ended clip starts it over: position 0 feeds the clock base below, and the seek
    // request makes the thread rewind the reader.
    if (p->state.load() == kMediaEnded) {
        p->heldPositionS = 0.0;
        p->seekTargetS = 0.0;
        p->seekRequested = true;
    }
    if (p->state.load() != kMediaPlaying) {
        // Chosen so that now minus base equals the held position: held at 12.5 s with the core
        // clock at 100.0, the base is 87.5. It is set before the state, because the thread reads
        // it as soon as it sees kMediaPlaying.
        p->clockBaseS = core_now_seconds() - p->heldPositionS.load();
        p->state = kMediaPlaying;
    }
    p->controls.wake();
}

QMX_API void qmx_media_pause(void) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    MediaPlayer* p = d.current.get();
    if (!p || p->state.load() != kMediaPlaying) return;
    // Taken while the state is still playing, when the position comes from the clock; once paused,
    // the held value itself is what gets reported.
    p->heldPositionS = media_player_position(*p);
    // State change and emptying form one step under the gate: feedSound either pushed before it,
    // and that sound is cleared, or finds the clip paused and pushes nothing.
    std::lock_guard<std::mutex> gate(p->soundGate);
    p->state = kMediaPaused;
    qmx_media_audio_clear();
}

QMX_API void qmx_media_stop(void) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    closePlayer(d.current);
}

QMX_API void qmx_media_seek(double seconds) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    MediaPlayer* p = d.current.get();
    if (!p) return;
    const double target = seconds > 0.0 ? seconds : 0.0;  // NaN and negatives become 0
    p->heldPositionS = target;
    p->seekTargetS = target;
    // Raised after the target is stored, since the thread takes the flag first and reads the
    // target next. Seeks that arrive before it looks merge into one, to the latest target.
    p->seekRequested = true;
    int ended = kMediaEnded;
    // An ended clip becomes paused at the target; a playing or paused one keeps its state.
    p->state.compare_exchange_strong(ended, kMediaPaused);
    p->controls.wake();
}

QMX_API void qmx_media_set_loop(int loop) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    // The flag belongs to the open player: without one the call does nothing, and a newly opened
    // clip starts with looping off.
    if (d.current) d.current->loop = loop != 0;
}

QMX_API int qmx_media_state(void) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.current ? d.current->state.load() : kMediaStopped;
}

QMX_API double qmx_media_position(void) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.current ? media_player_position(*d.current) : 0.0;
}

QMX_API double qmx_media_duration(void) {
    MediaDeck& d = deck();
    std::lock_guard<std::mutex> guard(d.lock);
    // Needs no atomic: the duration is set before the thread starts and stays unchanged
    // afterwards.
    return d.current ? d.current->durationS : 0.0;
}

}  // extern "C"
