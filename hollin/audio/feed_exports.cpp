// Exports of the audio feeds: pushed PCM into the system and media buses, and the programme
// out to the encoder.
#include "audio/audio_engine.h"
#include "audio/encoder_tap.h"
#include "core/core.h"
#include "hollin.h"

void audio_encoder_tap_set(int on) {
    AudioEngine& e = audio_engine();
    if (on) {
        if (e.mixer) e.mixer->encoderRing().requestClear();
        e.params.tapOn = 1;
    } else {
        e.params.tapOn = 0;
    }
}

extern "C" {

QMX_API int qmx_system_is_enabled(void) { return audio_engine().params.systemEnabled; }

QMX_API int qmx_system_push(const int16_t* pcm, int frames, int rate, int channels) {
    AudioEngine& e = audio_engine();
    if (!e.started || !e.mixer || !e.params.systemEnabled) return -1;
    return e.mixer->systemFeed().push(pcm, frames, rate, channels);
}

QMX_API int qmx_media_audio_push(const int16_t* pcm, int frames, int rate, int channels) {
    AudioEngine& e = audio_engine();
    if (!e.started || !e.mixer) return -1;
    return e.mixer->mediaFeed().push(pcm, frames, rate, channels);
}

QMX_API int qmx_media_audio_buffered_ms(void) {
    AudioEngine& e = audio_engine();
    const int rate = e.sampleRate;
    if (!e.mixer || rate <= 0) return 0;
    return static_cast<int>(static_cast<int64_t>(e.mixer->mediaFeed().ring().available()) * 1000 / rate);
}

QMX_API void qmx_media_audio_clear(void) {
    AudioEngine& e = audio_engine();
    if (e.mixer) e.mixer->mediaFeed().ring().requestClear();
}

QMX_API int qmx_audio_pending_frames(void) {
    AudioEngine& e = audio_engine();
    return e.mixer ? e.mixer->encoderRing().available() : 0;
}

QMX_API int qmx_audio_pull(int16_t* out, int frames) {
    AudioEngine& e = audio_engine();
    return e.mixer ? encoder_tap_pull(e.mixer->encoderRing(), out, frames) : 0;
}

}  // extern "C"
