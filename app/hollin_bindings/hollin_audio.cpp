// Lifecycle, log, audio engine, devices and mixer.
#include "hollin_bindings/hollin.h"

#include "hollin_bindings/hollin_library.h"
#include "hollin_bindings/hollin_text.h"

#include <array>

namespace {

// The application always runs the core at this audio format.
constexpr int kSampleRateHz = 48000;
// Goes to qmx_init with the rate above, so audioSampleRate() and audioChannels() ask the core and
// do not read these constants.
constexpr int kChannelCount = 2;

// One buffer holds every line of a drain (the core keeps lines of at most 239 bytes).
constexpr int kLogLineCapacity = 256;
// A drain stops after this many lines so a core that logs without pause cannot hold the
// caller; what remains is read by the next drain. More than the ring holds at once.
constexpr int kMaxLinesPerDrain = 1024;

// The core's audio state: these bits are set while the device (the mixing clock) runs, while a
// microphone is open, while the system-audio capture runs, and while the device has no output.
constexpr int kAudioStateDeviceOpenBit = 1;
// The values are single bits that add up: a state of 5 is 1 + 4, the device open and the
// system-audio capture running, with no microphone and the output present.
constexpr int kAudioStateMicrophoneBit = 2;
constexpr int kAudioStateLoopbackBit = 4;
constexpr int kAudioStateOutputLostBit = 8;

// The number of the core's device list. devices(), selectDevice() and selectDeviceId() all take it
// from here, so a listed index and a later selection speak of the same list.
constexpr int deviceKind(bool capture) { return capture ? 0 : 1; }

}  // namespace

// The sizes and the frame rate pass through unchecked; a core that refuses them is seen as false,
// since only status 0 counts as success.
bool Hollin::init(int width, int height, int fps) {
    return callExport<HollinExportId::qmx_init>(kSampleRateHz, kChannelCount, width, height, fps) == 0;
}

void Hollin::shutdown() {
    // isOpen() only looks at the handle and loads nothing. It is also false after usePath() until
    // an export has been resolved from the new path.
    if (!HollinLibrary::instance().isOpen()) return;
    callExport<HollinExportId::qmx_shutdown>();
}

QString Hollin::version() {
    return textFromCore(callExport<HollinExportId::qmx_version>());
}

QStringList Hollin::drainLog() {
    // Bound once before the loop: a missing library or export throws here, before a line has been
    // taken from the core.
    auto pop = HollinLibrary::instance().bound<HollinExportId::qmx_log_pop>();
    std::array<char, kLogLineCapacity> line{};
    QStringList lines;
    // The size is tested first, so at 1024 lines no further pop is made and no line is taken only
    // to be dropped.
    while (lines.size() < kMaxLinesPerDrain && pop(line.data(), kLogLineCapacity) == 1) {
        // Ends the text within the buffer even if the core filled all 256 bytes, so the conversion
        // cannot read past it.
        line.back() = '\0';
        lines.append(textFromCore(line.data()));
    }
    return lines;
}

QString Hollin::audioError() {
    return textFromCore(callExport<HollinExportId::qmx_audio_error>());
}

QString Hollin::captureDeviceName() {
    return textFromCore(callExport<HollinExportId::qmx_capture_device_name>());
}

bool Hollin::hasMicrophone() {
    // Masks one bit out of the shared state: 3 & 2 is 2, a microphone is open; 5 & 2 is 0, none
    // is.
    return (callExport<HollinExportId::qmx_audio_state>() & kAudioStateMicrophoneBit) != 0;
}

bool Hollin::outputLost() {
    return (callExport<HollinExportId::qmx_audio_state>() & kAudioStateOutputLostBit) != 0;
}

bool Hollin::reopenOutput() {
    return callExport<HollinExportId::qmx_audio_output_reopen>() == 0;
}

bool Hollin::audioRunning() {
    return (callExport<HollinExportId::qmx_audio_state>() & kAudioStateDeviceOpenBit) != 0;
}

int Hollin::systemAudioFollowDefault() {
    return callExport<HollinExportId::qmx_system_follow_default>();
}

int Hollin::microphoneFollowDefault() {
    return callExport<HollinExportId::qmx_microphone_follow_default>();
}

bool Hollin::systemAudioRunning() {
    return (callExport<HollinExportId::qmx_audio_state>() & kAudioStateLoopbackBit) != 0;
}

int Hollin::audioSampleRate() {
    return callExport<HollinExportId::qmx_audio_sample_rate>();
}

int Hollin::audioChannels() {
    return callExport<HollinExportId::qmx_audio_channels>();
}

DeviceCallAnswer Hollin::audioRestart() {
    const int status = callExport<HollinExportId::qmx_audio_restart>();
    // Tested before the general case, because this code is also a non-zero status and would
    // otherwise be reported as failed.
    if (status == QMX_AUDIO_NO_ANSWER) return DeviceCallAnswer::noAnswer;
    return status == 0 ? DeviceCallAnswer::done : DeviceCallAnswer::failed;
}

// An empty list and no list differ: the first means that the core counted no devices, the second
// that the sound server gave no answer.
std::optional<QList<AudioDevice>> Hollin::devices(bool capture) {
    const int kind = deviceKind(capture);
    // Only the no-answer status ends the reading. After any other status the loop reads the lists
    // as the core then has them.
    if (callExport<HollinExportId::qmx_devices_refresh>() == QMX_AUDIO_NO_ANSWER) return std::nullopt;
    const int count = callExport<HollinExportId::qmx_device_count>(kind);
    QList<AudioDevice> devices;
    for (int index = 0; index < count; ++index) {
        // Braces evaluate left to right, so the name is already converted when the id is asked
        // for. The stored index is the one selectDevice() expects for the same `capture`.
        devices.append(AudioDevice{index, textFromCore(callExport<HollinExportId::qmx_device_name>(kind, index)),
                                   textFromCore(callExport<HollinExportId::qmx_device_id>(kind, index))});
    }
    return devices;
}

void Hollin::selectDeviceId(bool capture, const QString& id) {
    // The named copy keeps the UTF-8 bytes alive during the call. An empty id arrives as a pointer
    // to an empty text, never as null, which selects the system default.
    const QByteArray utf8 = id.toUtf8();
    callExport<HollinExportId::qmx_device_select_id>(deviceKind(capture), utf8.constData());
}

void Hollin::silenceSystemAudio() {
    callExport<HollinExportId::qmx_system_silence>();
}

int Hollin::soundServerAnswered() {
    return callExport<HollinExportId::qmx_audio_server_answered>();
}

void Hollin::selectDevice(bool capture, int index) {
    callExport<HollinExportId::qmx_device_select>(deviceKind(capture), index);
}

// The result speaks of the request, not of the new state: true after switching off means that the
// core accepted it.
bool Hollin::systemAudio(bool on) {
    return callExport<HollinExportId::qmx_system_set_enabled>(on ? 1 : 0) == 0;
}

void Hollin::busGain(int bus, double gain) {
    // The core takes single precision, so gains, thresholds and volumes are narrowed at this
    // boundary; none is clamped here.
    callExport<HollinExportId::qmx_bus_set_gain>(bus, static_cast<float>(gain));
}

void Hollin::busMute(int bus, bool muted) {
    callExport<HollinExportId::qmx_bus_set_mute>(bus, muted ? 1 : 0);
}

void Hollin::busDelay(int bus, int ms) {
    callExport<HollinExportId::qmx_bus_set_delay>(bus, ms);
}

double Hollin::level(int bus) {
    return callExport<HollinExportId::qmx_level>(bus);
}

void Hollin::setMicGain(double gain) {
    callExport<HollinExportId::qmx_mic_set_gain>(static_cast<float>(gain));
}

void Hollin::setMicMode(MicMode mode) {
    // The position in the declaration is what the core receives: off goes as 0, always as 1.
    callExport<HollinExportId::qmx_mic_set_mode>(corePosition(mode));
}

void Hollin::setGate(bool on, double thresholdDb) {
    // The threshold is sent along even when the gate is switched off.
    callExport<HollinExportId::qmx_mic_set_gate>(on ? 1 : 0, static_cast<float>(thresholdDb));
}

void Hollin::setCompressor(bool on, double thresholdDb, double ratio, double makeupDb) {
    callExport<HollinExportId::qmx_mic_set_compressor>(on ? 1 : 0, static_cast<float>(thresholdDb),
                                               static_cast<float>(ratio), static_cast<float>(makeupDb));
}

bool Hollin::gateOpen() {
    // Compared with 1, not with "non-zero", so a negative answer does not read as an open gate.
    return callExport<HollinExportId::qmx_mic_gate_open>() == 1;
}

void Hollin::setDucking(double level, int attackMs, int releaseMs) {
    callExport<HollinExportId::qmx_duck_set>(static_cast<float>(level), attackMs, releaseMs);
}

double Hollin::duckAmount() {
    return callExport<HollinExportId::qmx_duck_amount>();
}

void Hollin::monitor(bool on, double volume) {
    callExport<HollinExportId::qmx_monitor_set>(on ? 1 : 0, static_cast<float>(volume));
}

void Hollin::setMonitorMic(bool on) {
    callExport<HollinExportId::qmx_monitor_mic>(on ? 1 : 0);
}
