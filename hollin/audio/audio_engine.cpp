#include "audio/audio_engine.h"

#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/shared_text.h"
#include "hollin.h"

namespace {

constexpr const char* kClientName = "Fennix";
constexpr int kDefaultRate = 48000;

void setError(AudioEngine& e, const char* format, const std::string& reason) {
    char text[kAudioTextBytes] = {};
    std::snprintf(text, sizeof text, format, reason.c_str());
    core_text_set(e.textLock, e.errorText, sizeof e.errorText, text);
}

void clearError(AudioEngine& e) { core_text_set(e.textLock, e.errorText, sizeof e.errorText, ""); }

void render(void* user, const float* input, float* output, int frames) {
    static_cast<AudioEngine*>(user)->mixer->mixBlock(input, output, frames);
}

void onSystemFrames(void* user, const float* samples, int frames) {
    auto* e = static_cast<AudioEngine*>(user);
    if (e->params.systemEnabled.load(std::memory_order_relaxed)) e->mixer->systemFeed().pushFloat(samples, frames);
}

// The loopback's monitor went with its sink (loop thread). Told as a failed start is.
void onLoopbackLost(void* user) {
    auto* e = static_cast<AudioEngine*>(user);
    setError(*e, "System audio capture unavailable (%s)", "its output device was removed");
    core_log("audio: system audio capture lost: its output device was removed");
}

// The entry a selection names in the current list; -1 for the default or a device not listed.
int resolveSelection(const std::vector<AudioDeviceEntry>& list, const std::string& id) {
    if (id.empty()) return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// The system's default microphone when it is one of the listed microphones; -1 when the
// default source is something else (a sink's monitor, offered for recording what plays).
int listedDefaultCapture(const std::vector<AudioDeviceEntry>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].isDefault) return static_cast<int>(i);
    }
    return -1;
}

// The microphone to open for the system default. A server whose default source is a sink's
// monitor (as happens without any microphone, or when a desktop offers what plays as an input)
// has no default microphone: then the one the device recorded (`running`) when it is still
// listed, else the first one listed. Following the default never moves for such a default.
int defaultCapture(const std::vector<AudioDeviceEntry>& list, const std::string& running) {
    const int index = listedDefaultCapture(list);
    if (index >= 0) return index;
    const int kept = resolveSelection(list, running);
    if (kept >= 0) return kept;
    return list.empty() ? -1 : 0;
}

std::string defaultPlaybackName(const std::vector<AudioDeviceEntry>& list) {
    for (const auto& entry : list) {
        if (entry.isDefault) return entry.name;
    }
    return "default output";
}

// The operator's choice of devices, as it stands.
struct DeviceSelection {
    std::string captureId;
    std::string playbackId;
};

DeviceSelection selectionOf(AudioEngine& e) {
    std::lock_guard<std::mutex> guard(e.listLock);
    return {e.selectedCaptureId, e.selectedPlaybackId};
}

// How a call on the server ended.
enum class Reply {
    Answered,
    NoAnswer,  // gave up after the bound: the server holds the connection but says nothing
    Failed,    // answered with a failure, or no connection to ask on
};

// What a failed call on the server was: an answer that said no, or none at all.
Reply failureOf(AudioEngine& e) { return e.server.answered() == 0 ? Reply::NoAnswer : Reply::Failed; }

// The export's answer for a call the server did not answer.
int noAnswer(const char* what) {
    core_log("audio: %s: the sound server did not answer; everything stays as it was", what);
    return QMX_AUDIO_NO_ANSWER;
}

// Reads the server's devices (the wait on the server holds no lock a read takes) and, when the
// server answered, swaps the reading in as the engine's lists. A reading that failed leaves the
// engine's lists as they were: what the server did not say is not an empty list.
Reply readDevices(AudioEngine& e, AudioDeviceLists& lists) {
    std::string reason;
    if (!e.server.enumerate(lists, reason)) {
        lists = AudioDeviceLists{};
        core_log("audio: device enumeration failed (%s)", reason.c_str());
        return failureOf(e);
    }
    std::lock_guard<std::mutex> guard(e.listLock);
    e.lists = lists;
    return Reply::Answered;
}

void closeMainDevice(AudioEngine& e) {
    e.device.close();
    e.deviceOpen = 0;
    e.captureOpen = 0;
    e.captureId.clear();
    e.captureFollowsDefault = false;
    core_text_set(e.textLock, e.captureName, sizeof e.captureName, "");
}

// Told when the server held the connection but did not answer: the text names the server, never
// a device.
void setServerSilent(AudioEngine& e) {
    setError(e, "Audio system could not be initialised (%s)", "the sound server did not answer");
}

// Opens the main device on the selection found in `lists` (the latest answered reading): 0 when
// open, -1 when it failed, QMX_AUDIO_NO_ANSWER when the server stopped answering on the way (then
// nothing is open: the device was closed for the new one).
int openMainDevice(AudioEngine& e, const AudioDeviceLists& lists) {
    const std::string running = e.captureId;
    closeMainDevice(e);
    clearError(e);

    const DeviceSelection selection = selectionOf(e);
    const int playbackIndex = resolveSelection(lists.playback, selection.playbackId);
    int captureIndex = resolveSelection(lists.capture, selection.captureId);
    const bool followsDefault = captureIndex < 0 && selection.captureId.empty();
    if (captureIndex < 0) captureIndex = defaultCapture(lists.capture, running);
    const std::string playbackId = playbackIndex >= 0 ? lists.playback[playbackIndex].id : std::string();
    const std::string playbackName =
        playbackIndex >= 0 ? lists.playback[playbackIndex].name : defaultPlaybackName(lists.playback);

    PulseStreamFormat format;
    format.rate = e.sampleRate;
    format.channels = e.channels;
    format.periodMs = kAudioDevicePeriodMs;

    std::string reason;
    PulseOpenResult result = PulseOpenResult::NotMade;
    bool withCapture = false;
    if (captureIndex >= 0) {
        result = e.device.open(e.server, playbackId, lists.capture[captureIndex].id, format, kMixerMaxBlockFrames,
                               render, &e, reason);
        withCapture = result == PulseOpenResult::Opened;
    } else {
        reason = "no input device";
    }
    if (result != PulseOpenResult::Opened && captureIndex >= 0 && failureOf(e) == Reply::NoAnswer) {
        // The microphone is not to blame, and the clock alone would wait as long again.
        closeMainDevice(e);
        setServerSilent(e);
        return noAnswer("opening the device");
    }
    if (result != PulseOpenResult::Opened) {
        // The mixing goes on without the microphone; the route check brings it in later.
        setError(e, "Microphone unavailable (%s)", reason);
        core_log("audio: %s", e.errorText);
        std::string clockReason;
        result = e.device.open(e.server, playbackId, std::string(), format, kMixerMaxBlockFrames, render, &e,
                               clockReason);
        if (result != PulseOpenResult::Opened && failureOf(e) == Reply::NoAnswer) {
            closeMainDevice(e);
            setServerSilent(e);
            return noAnswer("opening the device");
        }
        if (result == PulseOpenResult::NotMade) {
            setError(e, "No audio device (%s)", clockReason);
            core_log("audio: %s", e.errorText);
            return -1;
        }
        reason = clockReason;
    }
    if (result == PulseOpenResult::StartFailed) {
        setError(e, "Audio device failed to start (%s)", reason);
        core_log("audio: %s", e.errorText);
        closeMainDevice(e);
        return -1;
    }
    e.deviceOpen = 1;
    e.captureOpen = withCapture ? 1 : 0;
    if (withCapture) {
        e.captureId = lists.capture[captureIndex].id;
        e.captureFollowsDefault = followsDefault;
    }
    const char* captureName = withCapture ? lists.capture[captureIndex].name.c_str() : "";
    core_text_set(e.textLock, e.captureName, sizeof e.captureName, captureName);
    core_log("audio: opened %s (capture %s) @ %d Hz", e.device.outputLost() ? "no output" : playbackName.c_str(),
             withCapture ? captureName : "none", e.sampleRate.load());
    return 0;
}

void closeLoopback(AudioEngine& e) {
    e.loopback.close();
    e.loopbackRunning = 0;
    e.loopbackSource.clear();
}

// Opens the loopback on `monitorId` in place of the running one: 0, -1 (qmx_audio_error says
// why; the capture is off) or QMX_AUDIO_NO_ANSWER (the capture is off, no device blamed).
int openLoopbackOn(AudioEngine& e, const std::string& monitorId) {
    closeLoopback(e);
    std::string reason;
    PulseStreamFormat format;
    format.rate = e.sampleRate;
    format.channels = e.channels;
    format.periodMs = kAudioDevicePeriodMs;
    const PulseOpenResult result = e.loopback.open(e.server, monitorId, format, onSystemFrames, onLoopbackLost, &e, reason);
    if (result != PulseOpenResult::Opened && failureOf(e) == Reply::NoAnswer) {
        closeLoopback(e);
        return noAnswer("opening the system audio capture");
    }
    if (result == PulseOpenResult::NotMade) {
        setError(e, "System audio capture unavailable (%s)", reason);
        core_log("audio: %s", e.errorText);
        return -1;
    }
    if (result == PulseOpenResult::StartFailed) {
        setError(e, "System audio capture failed to start (%s)", reason);
        core_log("audio: %s", e.errorText);
        return -1;
    }
    e.loopbackRunning = 1;
    e.loopbackSource = monitorId;
    core_log("audio: system audio from %s", monitorId.c_str());
    return 0;
}

// Opens the loopback on the default output's monitor. A server that does not answer the
// question leaves a running capture as it was.
int openLoopback(AudioEngine& e) {
    std::string reason;
    std::string monitorId;
    if (!e.server.defaultSinkMonitor(monitorId, reason)) {
        if (failureOf(e) == Reply::NoAnswer) return noAnswer("finding the default output");
        closeLoopback(e);
        setError(e, "System audio capture unavailable (%s)", reason);
        core_log("audio: %s", e.errorText);
        return -1;
    }
    return openLoopbackOn(e, monitorId);
}

// Connects to the sound server; on failure the engine keeps running without it and
// qmx_audio_restart tries again.
bool connectServer(AudioEngine& e) {
    std::string reason;
    if (e.server.connect(kClientName, reason)) return true;
    core_text_set(e.textLock, e.errorText, sizeof e.errorText, "Audio system could not be initialised");
    core_log("audio: no sound server (%s)", reason.c_str());
    return false;
}

}  // namespace

AudioEngine& audio_engine() {
    // Process lifetime: the device thread may still mix while the process ends.
    static AudioEngine* engine = new AudioEngine();
    return *engine;
}

std::shared_ptr<Mixer> audio_mixer() {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> guard(e.mixerLock);
    return e.mixer;
}

int audio_engine_start(int sample_rate, int channels) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    if (e.started) return e.deviceOpen ? 0 : -1;

    clearError(e);
    core_text_set(e.textLock, e.captureName, sizeof e.captureName, "");
    {
        std::lock_guard<std::mutex> guard(e.listLock);
        e.selectedCaptureId.clear();
        e.selectedPlaybackId.clear();
        e.lists = AudioDeviceLists{};
    }
    const int rate = sample_rate > 0 ? sample_rate : kDefaultRate;
    const int layout = channels == 1 ? 1 : 2;
    e.params.setDefaults();
    std::shared_ptr<Mixer> mixer = Mixer::create(e.params, rate, layout);
    if (!mixer) {
        core_log("audio: out of memory for the mixer");
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(e.mixerLock);
        e.mixer = std::move(mixer);
    }
    auto players = std::make_shared<AudioPlayers>(rate, layout);
    if (!players->startThread()) core_log("audio: the player thread could not start");
    e.mixer->setPlayerSource(players.get());
    {
        std::lock_guard<std::mutex> guard(e.playersLock);
        e.players = std::move(players);
    }
    e.sampleRate = rate;
    e.channels = layout;
    e.started = 1;
    if (!connectServer(e)) return -1;
    AudioDeviceLists lists;
    const Reply reading = readDevices(e, lists);
    if (reading == Reply::NoAnswer) {
        // Nothing is known of the devices: none is opened, and the restart tries again.
        setServerSilent(e);
        return -1;
    }
    return openMainDevice(e, lists) == 0 ? 0 : -1;
}

void audio_engine_stop() {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    e.params.tapOn = 0;
    closeLoopback(e);
    closeMainDevice(e);
    if (e.mixer) e.mixer->setPlayerSource(nullptr);
    std::shared_ptr<AudioPlayers> players;
    {
        std::lock_guard<std::mutex> guard(e.playersLock);
        players.swap(e.players);
    }
    if (players) players->shutdown();
    players.reset();  // freed here, or by the last caller still holding them
    e.server.disconnect();
    std::shared_ptr<Mixer> retired;
    {
        std::lock_guard<std::mutex> guard(e.mixerLock);
        retired.swap(e.mixer);
    }
    retired.reset();  // freed here, or by the last caller still holding it
    {
        std::lock_guard<std::mutex> guard(e.listLock);
        e.lists = AudioDeviceLists{};
        e.selectedCaptureId.clear();
        e.selectedPlaybackId.clear();
    }
    e.params.clear();
    clearError(e);
    e.sampleRate = 0;
    e.channels = 0;
    e.started = 0;
}

extern "C" {

QMX_API int qmx_audio_restart(void) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    if (!e.started || !e.mixer) return -1;
    const bool reopenLoopback = e.params.systemEnabled.load() != 0;
    if (!e.server.ready()) {
        // The server went away or was never there: start over with a fresh connection.
        closeLoopback(e);
        closeMainDevice(e);
        e.server.disconnect();
        if (!connectServer(e)) return failureOf(e) == Reply::NoAnswer ? noAnswer("connecting") : -1;
    }
    AudioDeviceLists lists;
    // A reading the server did not answer says nothing of the devices: the running ones stay.
    if (readDevices(e, lists) == Reply::NoAnswer) return noAnswer("restart");
    const int result = openMainDevice(e, lists);
    if (result == QMX_AUDIO_NO_ANSWER) return result;
    // The operator may have switched system audio off meanwhile: the latest wish wins.
    if (reopenLoopback && e.params.systemEnabled.load() && openLoopback(e) == QMX_AUDIO_NO_ANSWER) {
        return QMX_AUDIO_NO_ANSWER;
    }
    return result;
}

QMX_API int qmx_audio_output_reopen(void) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    if (!e.started || !e.deviceOpen) return -1;
    if (!e.device.outputLost()) return 0;
    AudioDeviceLists lists;
    const Reply reading = readDevices(e, lists);
    if (reading == Reply::NoAnswer) return noAnswer("reopening the output");
    if (lists.playback.empty()) return -1;  // nothing to play to yet
    const DeviceSelection selection = selectionOf(e);
    const int index = resolveSelection(lists.playback, selection.playbackId);
    const std::string playbackId = index >= 0 ? lists.playback[index].id : std::string();
    const std::string name = index >= 0 ? lists.playback[index].name : defaultPlaybackName(lists.playback);
    std::string reason;
    if (!e.device.reopenOutput(playbackId, reason)) {
        core_log("audio: the output could not be reopened on %s (%s)", name.c_str(), reason.c_str());
        return failureOf(e) == Reply::NoAnswer ? QMX_AUDIO_NO_ANSWER : -1;
    }
    core_log("audio: output reopened on %s", name.c_str());
    return 0;
}

QMX_API int qmx_system_follow_default(void) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    if (!e.started || !e.mixer || !e.params.systemEnabled.load() || !e.loopbackRunning || e.loopback.lost()) return 0;
    std::string monitorId;
    std::string reason;
    if (!e.server.defaultSinkMonitor(monitorId, reason)) {
        if (failureOf(e) == Reply::NoAnswer) return noAnswer("following the default output");
        return 0;  // no default output now: the loopback's own loss (its sink went) is told on its own
    }
    if (monitorId == e.loopbackSource) return 0;
    core_log("audio: the default output changed; system audio follows it to %s", monitorId.c_str());
    const int result = openLoopbackOn(e, monitorId);
    return result == 0 ? 1 : result;
}

QMX_API int qmx_microphone_follow_default(void) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    // A microphone that went, or none at all, is the route check's to bring back.
    if (!e.started || !e.mixer || !e.deviceOpen || !e.captureOpen || e.device.captureLost() || !e.captureFollowsDefault) {
        return 0;
    }
    AudioDeviceLists lists;
    std::string reason;
    if (!e.server.enumerate(lists, reason)) {
        // The next check asks again; meanwhile the microphone stays.
        return failureOf(e) == Reply::NoAnswer ? noAnswer("following the default microphone") : 0;
    }
    // A default input that is no listed microphone (an output's monitor) is nothing to follow.
    const int index = listedDefaultCapture(lists.capture);
    if (index < 0 || lists.capture[index].id == e.captureId) return 0;
    {
        std::lock_guard<std::mutex> guard(e.listLock);
        e.lists = lists;
    }
    core_log("audio: the default microphone changed; the microphone follows it to %s",
             lists.capture[index].id.c_str());
    const int result = openMainDevice(e, lists);
    if (result == QMX_AUDIO_NO_ANSWER) return result;
    return result == 0 && e.captureOpen ? 1 : -1;
}

QMX_API int qmx_devices_refresh(void) {
    AudioEngine& e = audio_engine();
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    AudioDeviceLists lists;
    if (!e.started) {
        std::lock_guard<std::mutex> guard(e.listLock);
        e.lists = AudioDeviceLists{};
        return -1;
    }
    switch (readDevices(e, lists)) {
        case Reply::Answered:
            return 0;
        case Reply::NoAnswer:
            return noAnswer("reading the devices");
        case Reply::Failed:
            break;
    }
    return -1;
}

// Only records the operator's wish (the next open takes it): no wait on the server. The index is
// taken as the device it names now; one outside the list names none (the system default).
QMX_API void qmx_device_select(int kind, int index) {
    AudioEngine& e = audio_engine();
    std::string id;
    {
        std::lock_guard<std::mutex> lock(e.listLock);
        const auto& list = kind == QMX_DEVICE_CAPTURE ? e.lists.capture : e.lists.playback;
        if (index >= 0 && index < static_cast<int>(list.size())) id = list[index].id;
    }
    qmx_device_select_id(kind, id.c_str());
}

QMX_API void qmx_device_select_id(int kind, const char* id) {
    AudioEngine& e = audio_engine();
    const std::string chosen = id ? id : "";
    std::lock_guard<std::mutex> lock(e.listLock);
    // The selection is kept by identity alone: an index is never looked up in a later list.
    if (kind == QMX_DEVICE_CAPTURE) {
        e.selectedCaptureId = chosen;
    } else {
        e.selectedPlaybackId = chosen;
    }
}

QMX_API int qmx_audio_server_answered(void) { return audio_engine().server.answered(); }

QMX_API void qmx_system_silence(void) {
    // The mixer reads the switch for every block: the system bus goes silent from the next one.
    // No lock: device work may hold the device lock for as long as the server keeps it waiting.
    audio_engine().params.systemEnabled = 0;
}

QMX_API int qmx_system_set_enabled(int on) {
    AudioEngine& e = audio_engine();
    // Off silences the system bus at once, before any device work queued ahead of it ends.
    if (!on) e.params.systemEnabled = 0;
    std::lock_guard<std::mutex> lock(e.deviceMutex);
    if (!e.started || !e.mixer) return -1;
    if (!on) {
        e.params.systemEnabled = 0;
        closeLoopback(e);
        return 0;
    }
    e.params.systemEnabled = 1;
    e.mixer->systemFeed().ring().requestClear();
    if (!e.server.ready()) {
        closeLoopback(e);
        setError(e, "System audio capture unavailable (%s)", "no sound server");
        return -1;
    }
    return openLoopback(e);
}

}  // extern "C"
