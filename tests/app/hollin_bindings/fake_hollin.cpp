// A stand-in for the media core with a handful of exports, for the binding's error paths and
// value conversions. Each export records its call as one line of text ("name arg arg …");
// the fake_* functions let a test set what the exports answer.
#include <hollin.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// Answers the qmx_* calls from file-wide variables that a test sets beforehand through the fake_*
// functions, and keeps what it was called with for the test to read back. Calls that pass through
// record() leave their line in lastCall, while some device and window queries append to readLog
// instead. Log lines and packets are queues, filled by the test and drained from the front by the
// exports. This state lasts for the life of the process, so fake_reset() has to separate one test
// from the next. Nothing is locked, so calls must not overlap between threads.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// Overwritten by each record(), so only the newest recorded call can be checked; callCount shows
// whether others came before it.
std::string lastCall;
int callCount = 0;
// Shared by nearly all int exports: a test that needs two different answers must set it again
// between the calls.
int intAnswer = 0;
std::string textAnswer;
bool textIsNull = false;
// Answers the count of every device kind and of the windows alike. The per-index reads don't check
// their index against it.
int itemCount = 0;
std::vector<std::string> readLog;  // which per-index reads ran, in order
std::deque<std::string> logLines;

struct FakePacket {
    int kind = 0;
    int flags = 0;
    int64_t ptsUs = 0;
    int64_t dtsUs = 0;
    std::vector<uint8_t> payload;
};
std::deque<FakePacket> packets;
// Counts refused and empty reads too, not just those that delivered a packet.
int readCalls = 0;

void record(const std::string& line) {
    lastCall = line;
    ++callCount;
}

// %g keeps six significant digits, which hides float rounding: 0.1f widened to double still prints
// as 0.1. Large values lose digits, so 1234567 becomes 1.23457e+06.
std::string num(double value) {
    char text[64] = {};
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string num(int64_t value) { return std::to_string(value); }
// Without this overload an int argument would be ambiguous between the double and int64_t
// versions.
std::string num(int value) { return std::to_string(value); }

// The pointer refers to textAnswer itself, so it holds only until the next fake_set_text() or
// fake_reset().
const char* answerText() { return textIsNull ? nullptr : textAnswer.c_str(); }

}  // namespace

// Control of the fake.
FAKE_API const char* fake_last_call() { return lastCall.c_str(); }
FAKE_API int fake_call_count() { return callCount; }
FAKE_API void fake_set_int(int value) { intAnswer = value; }
FAKE_API void fake_set_text(const char* text) {
    textIsNull = text == nullptr;
    textAnswer = text ? text : "";
}
FAKE_API void fake_set_count(int count) { itemCount = count; }
FAKE_API const char* fake_read_log() {
    // Static so that the returned pointer outlives the call; the next call rebuilds the text.
    // Entries end in a semicolon, as in "refresh;count 1;".
    static std::string joined;
    joined.clear();
    for (const auto& entry : readLog) {
        joined += entry + ";";
    }
    return joined.c_str();
}
FAKE_API void fake_add_log_line(const char* line) { logLines.emplace_back(line); }
FAKE_API void fake_queue_packet(int kind, int flags, int64_t ptsUs, int64_t dtsUs, const uint8_t* data,
                                int size) {
    // The bytes are copied, so the caller may free data at once. Size must not be negative; 0
    // queues a packet with an empty payload.
    packets.push_back(FakePacket{kind, flags, ptsUs, dtsUs, std::vector<uint8_t>(data, data + size)});
}
FAKE_API int fake_read_calls() { return readCalls; }
FAKE_API void fake_reset() {
    lastCall.clear();
    callCount = 0;
    intAnswer = 0;
    textAnswer.clear();
    textIsNull = false;
    itemCount = 0;
    readLog.clear();
    logLines.clear();
    packets.clear();
    readCalls = 0;
}

// The exports this fake offers (their types are the core header's).
const char* qmx_version(void) { return answerText(); }
const char* qmx_capture_error(void) { return answerText(); }

int qmx_init(int sample_rate, int channels, int width, int height, int fps) {
    record("qmx_init " + num(sample_rate) + " " + num(channels) + " " + num(width) + " " + num(height) + " " +
           num(fps));
    return intAnswer;
}

int qmx_log_pop(char* dst, int cap) {
    if (logLines.empty() || !dst || cap < 1) {
        return 0;
    }
    std::memset(dst, 0, static_cast<size_t>(cap));
    // Copying at most cap - 1 bytes into the zeroed buffer keeps it terminated: with cap 4,
    // "hello" arrives as "hel". The rest is lost, because the line is popped whole.
    std::strncpy(dst, logLines.front().c_str(), static_cast<size_t>(cap - 1));
    logLines.pop_front();
    return 1;
}

int qmx_audio_state(void) { return intAnswer; }
int qmx_mic_gate_open(void) { return intAnswer; }
int qmx_music_state(void) { return intAnswer; }
int qmx_media_state(void) { return intAnswer; }
int qmx_pkt_video_format(void) { return intAnswer; }
int qmx_pkt_wait_fd(void) { return -1; }

int qmx_devices_refresh(void) {
    readLog.emplace_back("refresh");
    // Only the no-answer code passes through; any other intAnswer, even a negative one, still
    // reports success here.
    return intAnswer == QMX_AUDIO_NO_ANSWER ? QMX_AUDIO_NO_ANSWER : 0;
}
int qmx_device_count(int kind) {
    readLog.push_back("count " + num(kind));
    return itemCount;
}
const char* qmx_device_name(int kind, int index) {
    // One buffer serves all kinds and indexes, so a caller must copy the name before asking for
    // the next.
    static std::string name;
    name = "device " + num(kind) + "/" + num(index);
    return name.c_str();
}
const char* qmx_device_id(int kind, int index) {
    static std::string id;
    id = "id-" + num(kind) + "-" + num(index);
    return id.c_str();
}
void qmx_device_select(int kind, int index) { record("qmx_device_select " + num(kind) + " " + num(index)); }
void qmx_device_select_id(int kind, const char* id) {
    // A null id is recorded as "(null)", since building a std::string from a null pointer is
    // undefined.
    record("qmx_device_select_id " + num(kind) + " " + (id ? std::string(id) : std::string("(null)")));
}
int qmx_audio_restart(void) {
    record("qmx_audio_restart");
    return intAnswer;
}
void qmx_system_silence(void) { record("qmx_system_silence"); }
int qmx_audio_server_answered(void) { return intAnswer; }

void qmx_bus_set_mute(int bus, int mute) { record("qmx_bus_set_mute " + num(bus) + " " + num(mute)); }
void qmx_bus_set_gain(int bus, float gain) { record("qmx_bus_set_gain " + num(bus) + " " + num(double(gain))); }
void qmx_mic_set_mode(int mode) { record("qmx_mic_set_mode " + num(mode)); }

int qmx_music_load(const char* path) {
    record(std::string("qmx_music_load ") + path);
    return intAnswer;
}

int qmx_jingle_play(const char* path, float gain, int ducks) {
    record(std::string("qmx_jingle_play ") + path + " " + num(double(gain)) + " " + num(ducks));
    return intAnswer;
}

int qmx_source_create(int kind, const char* name) {
    record("qmx_source_create " + num(kind) + " " + name);
    return intAnswer;
}

int qmx_source_push_rgba(int source, const uint8_t* px, int w, int h, int stride, int bgra, int64_t ts_us) {
    // Reads every byte it was promised, as the real core does.
    unsigned sum = 0;
    // The count is widened to 64 bits before multiplying, so large sizes don't overflow int. Rows
    // are taken as packed; stride is only recorded.
    for (int64_t i = 0; i < int64_t(w) * h * 4; ++i) {
        sum += px[i];
    }
    // The byte sum shows that the pixels arrived intact: one opaque white pixel gives 4 * 255,
    // recorded as "sum 1020".
    record("qmx_source_push_rgba " + num(source) + " " + num(w) + " " + num(h) + " " + num(stride) + " " +
           num(bgra) + " " + num(ts_us) + " sum " + num(int64_t(sum)));
    return intAnswer;
}

void qmx_source_set_scroll(int source, float px_per_s, int loop) {
    record("qmx_source_set_scroll " + num(source) + " " + num(double(px_per_s)) + " " + num(loop));
}

int qmx_scene_add_layer(int scene, int source, float x, float y, float w, float h, float opacity, int fit) {
    record("qmx_scene_add_layer " + num(scene) + " " + num(source) + " " + num(double(x)) + " " + num(double(y)) +
           " " + num(double(w)) + " " + num(double(h)) + " " + num(double(opacity)) + " " + num(fit));
    return intAnswer;
}

int qmx_program_set(int scene, int transition, int ms) {
    record("qmx_program_set " + num(scene) + " " + num(transition) + " " + num(ms));
    return intAnswer;
}

int qmx_monitor_grab(int target, int source, uint32_t* rgba, int w, int h) {
    // Fills w * h pixels whatever intAnswer says, so the buffer must hold them all even when a
    // failure is being played.
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
        rgba[i] = 0xFF00FF00u;
    }
    record("qmx_monitor_grab " + num(target) + " " + num(source) + " " + num(w) + " " + num(h));
    return intAnswer;
}

int qmx_window_count(void) { return itemCount; }
const char* qmx_window_title(int index) {
    static std::string title;
    readLog.push_back("title " + num(index));
    title = "Window " + num(index);
    return title.c_str();
}
int64_t qmx_window_handle(int index) {
    readLog.push_back("handle " + num(index));
    // Handles start at 2^40, beyond 32 bits, so a binding that narrows them is caught: index 3
    // would come back as 3 instead of 1099511627779.
    return (int64_t(1) << 40) + index;
}

int qmx_screen_start(int source, int mode, int display, int64_t window, int x, int y, int w, int h, int fps,
                     int cursor) {
    record("qmx_screen_start " + num(source) + " " + num(mode) + " " + num(display) + " " + num(window) + " " +
           num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " " + num(fps) + " " + num(cursor));
    return intAnswer;
}

int qmx_encoder_start(int video_kbps, int audio_kbps, int keyframe_sec, int cbr, int prefer_hw, int profile) {
    record("qmx_encoder_start " + num(video_kbps) + " " + num(audio_kbps) + " " + num(keyframe_sec) + " " +
           num(cbr) + " " + num(prefer_hw) + " " + num(profile));
    return intAnswer;
}

int qmx_pkt_peek(int* kind, int* flags, int64_t* pts_us, int64_t* dts_us, int* size) {
    if (packets.empty()) {
        return 0;
    }
    // The packet stays queued, so peeking again gives the same values. Null outputs are skipped,
    // and size tells the caller how large a buffer qmx_pkt_read() needs.
    const FakePacket& head = packets.front();
    if (kind) *kind = head.kind;
    if (flags) *flags = head.flags;
    if (pts_us) *pts_us = head.ptsUs;
    if (dts_us) *dts_us = head.dtsUs;
    if (size) *size = static_cast<int>(head.payload.size());
    return 1;
}

int qmx_pkt_read(uint8_t* dst, int cap) {
    ++readCalls;
    if (packets.empty()) {
        return -1;
    }
    const FakePacket& head = packets.front();
    // A buffer that is too small leaves the packet at the front, so a retry with a larger one gets
    // the same packet.
    if (static_cast<int>(head.payload.size()) > cap) {
        return -2;
    }
    const int size = static_cast<int>(head.payload.size());
    // An empty payload may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) {
        std::memcpy(dst, head.payload.data(), head.payload.size());
    }
    // Popping ends the life of head, which is why size was taken before. A result of 0 means an
    // empty packet was consumed, unlike -1 for an empty queue.
    packets.pop_front();
    return size;
}
