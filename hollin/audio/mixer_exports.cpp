// Exports of the mixer's controls and readings: buses, microphone chain, ducking, monitoring.
#include "audio/audio_engine.h"
#include "hollin.h"

extern "C" {

QMX_API void qmx_bus_set_gain(int bus, float gain) { audio_engine().params.setBusGain(bus, gain); }

QMX_API void qmx_bus_set_mute(int bus, int mute) { audio_engine().params.setBusMute(bus, mute); }

QMX_API void qmx_bus_set_delay(int bus, int ms) {
    AudioEngine& e = audio_engine();
    // The delay is stored in frames, so it is worked out with the engine's rate at the time of
    // this call; a later change of rate does not rescale it. With a rate of zero or less,
    // setBusDelay keeps the old delay.
    e.params.setBusDelay(bus, ms, e.sampleRate);
}

QMX_API float qmx_level(int bus) {
    const auto mixer = audio_mixer();
    return mixer ? mixer->level(bus) : 0.0f;
}

QMX_API float qmx_duck_amount(void) {
    const auto mixer = audio_mixer();
    return mixer ? mixer->duckAmount() : 0.0f;
}

QMX_API void qmx_duck_set(float amount, int attack_ms, int release_ms) {
    // The amount is a gain, not a depth of cut: 0 silences the bed and 1 leaves it as it is.
    audio_engine().params.setDuck(amount, attack_ms, release_ms);
}

QMX_API void qmx_monitor_set(int on, float volume) { audio_engine().params.setMonitor(on, volume); }

QMX_API void qmx_monitor_mic(int on) { audio_engine().params.monitorMic = on ? 1 : 0; }

QMX_API int qmx_mic_gate_open(void) {
    if (const auto mixer = audio_mixer()) return mixer->gateOpen();
    // With no mixer the switch alone decides: a gate that is off counts as open (1), one that is
    // on as closed (0).
    return audio_engine().params.gateOn ? 0 : 1;
}

QMX_API int qmx_mic_get_mode(void) { return audio_engine().params.micMode; }

QMX_API void qmx_mic_set_mode(int mode) { audio_engine().params.setMicMode(mode); }

// Writes the same word as qmx_bus_set_gain for the microphone bus, so the last of the two calls
// wins.
QMX_API void qmx_mic_set_gain(float gain) { audio_engine().params.setBusGain(QMX_BUS_MIC, gain); }

QMX_API void qmx_mic_set_gate(int on, float threshold_db) { audio_engine().params.setGate(on, threshold_db); }

QMX_API void qmx_mic_set_compressor(int on, float threshold_db, float ratio, float makeup_db) {
    audio_engine().params.setCompressor(on, threshold_db, ratio, makeup_db);
}

QMX_API int qmx_ptt_get(void) { return audio_engine().params.pushToTalk; }

QMX_API void qmx_ptt_set(int down) { audio_engine().params.setPushToTalk(down); }

}  // extern "C"
