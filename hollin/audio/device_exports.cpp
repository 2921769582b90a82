// Read-only exports of the audio engine: format, state, texts and the device lists. None waits
// on the sound server: the state is atomics, the texts and lists are copied under short locks.
#include "audio/audio_engine.h"
#include "core/shared_text.h"
#include "hollin.h"

namespace {

const std::vector<AudioDeviceEntry>& listOf(AudioEngine& e, int kind) {
    return kind == QMX_DEVICE_CAPTURE ? e.lists.capture : e.lists.playback;
}

// One text of an entry, copied into the caller's buffer of this thread: a refresh may replace the
// list as soon as the lock is let go. "" when out of range.
const char* entryText(int kind, int index, std::string AudioDeviceEntry::*field, std::string& copy) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.listLock);
    const auto& list = listOf(e, kind);
    if (index < 0 || index >= static_cast<int>(list.size())) return "";
    copy = list[index].*field;
    return copy.c_str();
}

}  // namespace

extern "C" {

QMX_API int qmx_audio_sample_rate(void) { return audio_engine().sampleRate; }

QMX_API int qmx_audio_channels(void) { return audio_engine().channels; }

QMX_API const char* qmx_audio_error(void) {
    thread_local char copy[kAudioTextBytes];
    AudioEngine& e = audio_engine();
    return core_text_snapshot(e.textLock, e.errorText, copy, sizeof copy);
}

QMX_API int qmx_audio_state(void) {
    AudioEngine& e = audio_engine();
    int state = 0;
    if (e.deviceOpen) state |= QMX_AUDIO_STATE_DEVICE_OPEN;
    if (e.deviceOpen && e.captureOpen && !e.device.captureLost()) state |= QMX_AUDIO_STATE_CAPTURE_OPEN;
    if (e.deviceOpen && e.device.outputLost()) state |= QMX_AUDIO_STATE_OUTPUT_LOST;
    if (e.loopbackRunning && !e.loopback.lost()) state |= QMX_AUDIO_STATE_LOOPBACK_RUNNING;
    return state;
}

QMX_API const char* qmx_capture_device_name(void) {
    thread_local char copy[kAudioTextBytes];
    AudioEngine& e = audio_engine();
    return core_text_snapshot(e.textLock, e.captureName, copy, sizeof copy);
}

QMX_API int qmx_device_count(int kind) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.listLock);
    return static_cast<int>(listOf(e, kind).size());
}

QMX_API const char* qmx_device_name(int kind, int index) {
    thread_local std::string copy;
    return entryText(kind, index, &AudioDeviceEntry::name, copy);
}

QMX_API const char* qmx_device_id(int kind, int index) {
    thread_local std::string copy;
    return entryText(kind, index, &AudioDeviceEntry::id, copy);
}

QMX_API int qmx_device_is_default(int kind, int index) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.listLock);
    const auto& list = listOf(e, kind);
    if (index < 0 || index >= static_cast<int>(list.size())) return 0;
    return list[index].isDefault ? 1 : 0;
}

}  // extern "C"
