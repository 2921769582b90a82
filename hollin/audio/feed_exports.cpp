// Exports of the audio feeds: pushed PCM into the system and media buses, and the programme
// out to the encoder.
#include "audio/audio_engine.h"
#include "audio/encoder_tap.h"
#include "core/core.h"
#include "hollin.h"

void audio_encoder_tap_set(int on) {
    AudioEngine& e = audio_engine();
    if (on) {
        // The clear is requested before the tap goes on, so that it is aimed at what an earlier
        // session left and not at new sound. Switching off leaves the ring's contents alone.
        if (auto mixer = audio_mixer()) mixer->encoderRing().requestClear();
        e.params.tapOn = 1;
    } else {
        e.params.tapOn = 0;
    }
}

extern "C" {

QMX_API int qmx_system_is_enabled(void) { return audio_engine().params.systemEnabled; }

QMX_API int qmx_system_push(const int16_t* pcm, int frames, int rate, int channels) {
    AudioEngine& e = audio_engine();
    const auto mixer = audio_mixer();
    // Unlike the media push below, this one also needs the system bus enabled; otherwise the block
    // is refused with -1.
    if (!e.started || !mixer || !e.params.systemEnabled) return -1;
    return mixer->systemFeed().push(pcm, frames, rate, channels);
}

QMX_API int qmx_media_audio_push(const int16_t* pcm, int frames, int rate, int channels) {
    AudioEngine& e = audio_engine();
    const auto mixer = audio_mixer();
    if (!e.started || !mixer) return -1;
    return mixer->mediaFeed().push(pcm, frames, rate, channels);
}

QMX_API int qmx_media_audio_buffered_ms(void) {
    const auto mixer = audio_mixer();
    const int rate = audio_engine().sampleRate;
    if (!mixer || rate <= 0) return 0;
    // Widened first, because frames times 1000 overflows 32 bits above 2147483 frames. 24000
    // frames at a rate of 48000 give 500.
    return static_cast<int>(static_cast<int64_t>(mixer->mediaFeed().ring().available()) * 1000 / rate);
}

QMX_API void qmx_media_audio_clear(void) {
    if (const auto mixer = audio_mixer()) mixer->mediaFeed().ring().requestClear();
}

QMX_API int qmx_audio_pending_frames(void) {
    const auto mixer = audio_mixer();
    return mixer ? mixer->encoderRing().available() : 0;
}

// Gives all the frames asked for or none: with 1000 waiting, a request for 1024 returns 0 and
// leaves them in the ring.
QMX_API int qmx_audio_pull(int16_t* out, int frames) {
    const auto mixer = audio_mixer();
    return mixer ? encoder_tap_pull(mixer->encoderRing(), out, frames) : 0;
}

}  // extern "C"
