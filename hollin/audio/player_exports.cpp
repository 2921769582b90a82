// Exports of the music, jingle and cue players and the duration probe.
#include <memory>

#include "audio/audio_decoder.h"
#include "audio/audio_engine.h"
#include "audio/audio_players.h"
#include "hollin.h"

namespace {

// The players of the running engine, or null. The copy keeps them alive for the call even
// when the engine stops meanwhile (they then refuse the call). Their own lock is never held
// while the device work waits on the sound server.
std::shared_ptr<AudioPlayers> players() {
    AudioEngine& e = audio_engine();
    // Held just for testing the flag and copying the pointer; the player call itself runs after it
    // is released.
    std::lock_guard<std::mutex> lock(e.playersLock);
    return e.started ? e.players : nullptr;
}

}  // namespace

extern "C" {

QMX_API int qmx_music_load(const char* path) {
    auto p = players();
    // Returns -1 when no engine runs; otherwise the players' own result is passed on unchanged.
    return p ? p->loadMusic(path) : -1;
}

QMX_API int qmx_music_preload(const char* path) {
    auto p = players();
    return p ? p->preloadMusic(path) : -1;
}

QMX_API void qmx_music_play(void) {
    // Without a running engine the control calls do nothing and report nothing.
    if (auto p = players()) p->playMusic();
}

QMX_API void qmx_music_pause(void) {
    if (auto p = players()) p->pauseMusic();
}

QMX_API void qmx_music_stop(void) {
    if (auto p = players()) p->stopMusic();
}

QMX_API void qmx_music_seek(double seconds) {
    if (auto p = players()) p->seek(PlayerSlot::Music, seconds);
}

QMX_API double qmx_music_position(void) {
    auto p = players();
    // The 0.0 given without an engine cannot be told from a track at its very start.
    return p ? p->positionSeconds(PlayerSlot::Music) : 0.0;
}

QMX_API double qmx_music_duration(void) {
    auto p = players();
    return p ? p->durationSeconds(PlayerSlot::Music) : 0.0;
}

QMX_API int qmx_music_state(void) {
    auto p = players();
    return p ? p->state(PlayerSlot::Music) : 0;
}

QMX_API void qmx_music_set_crossfade(double seconds) {
    if (auto p = players()) p->setCrossfade(seconds);
}

QMX_API int qmx_music_skip_to_preload(void) {
    auto p = players();
    return p ? p->skipToPreload() : -1;
}

QMX_API int qmx_music_has_preload(void) {
    auto p = players();
    // Gives 0 both when nothing is preloaded and when no engine runs.
    return (p && p->hasPreload()) ? 1 : 0;
}

QMX_API void qmx_music_clear_preload(void) {
    if (auto p = players()) p->clearPreload();
}

// More than a getter: each call first has the players free the tracks they have released, then
// reads the count. A poller should compare the result with the one it saw last, and expect 0
// whenever the engine is not running.
QMX_API int qmx_music_advanced(void) {
    auto p = players();
    if (!p) return 0;
    p->freeReleasedTracks();
    return p->advanceCount();
}

QMX_API int qmx_jingle_play(const char* path, float gain, int ducks) {
    auto p = players();
    // The gain and the ducking switch go to the players as given; nothing is checked or clamped
    // here.
    return p ? p->playJingle(path, gain, ducks) : -1;
}

QMX_API void qmx_jingle_stop(void) {
    if (auto p = players()) p->stopJingle();
}

QMX_API int qmx_jingle_state(void) {
    auto p = players();
    return p ? p->state(PlayerSlot::Jingle) : 0;
}

QMX_API double qmx_jingle_position(void) {
    auto p = players();
    return p ? p->positionSeconds(PlayerSlot::Jingle) : 0.0;
}

QMX_API double qmx_jingle_duration(void) {
    auto p = players();
    return p ? p->durationSeconds(PlayerSlot::Jingle) : 0.0;
}

QMX_API int qmx_cue_play(const char* path) {
    auto p = players();
    return p ? p->playCue(path) : -1;
}

QMX_API void qmx_cue_stop(void) {
    if (auto p = players()) p->stopCue();
}

QMX_API int qmx_cue_state(void) {
    auto p = players();
    return p ? p->state(PlayerSlot::Cue) : 0;
}

QMX_API double qmx_cue_position(void) {
    auto p = players();
    return p ? p->positionSeconds(PlayerSlot::Cue) : 0.0;
}

QMX_API double qmx_cue_duration(void) {
    auto p = players();
    return p ? p->durationSeconds(PlayerSlot::Cue) : 0.0;
}

// Measures a file with a decoder of its own, which is closed on return, so the loaded tracks are
// not touched. The file is opened on the calling thread, which waits for it. The engine must be
// running, because the decoder is opened for its rate and channel count.
QMX_API double qmx_probe_duration(const char* path) {
    AudioEngine& e = audio_engine();
    // Read once, so that the decoder and the division below use the same rate.
    const int rate = e.sampleRate;
    const int channels = e.channels;
    // Failure is -1 here, unlike the duration exports above, which give 0.0 without an engine.
    if (!e.started || rate < 1 || !path) return -1.0;
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(path, rate, channels);
    if (!decoder) return -1.0;
    // The cast comes before the division to keep fractions of a second: 72000 frames at 48000 give
    // 1.5.
    return static_cast<double>(decoder->lengthFrames()) / rate;
}

}  // extern "C"
