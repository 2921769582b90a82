/*
 * Connects to a PulseAudio server and turns its asynchronous replies into blocking calls that list
 * devices or find the default output's monitor. Callbacks run on the threaded mainloop's own
 * thread, fill a struct on the caller's stack and signal the loop; the caller sleeps in waitLocked
 * until its condition holds or the time is up. The loop's lock guards those structs and the
 * context, and is held from sending a request until its reply has been read. Queries need a
 * successful connect first, and disconnect tears everything down in the reverse order.
 */
#include "platform/audio/pulse_context.h"

#include <pulse/pulseaudio.h>

namespace {

// Applies to each wait, not to a whole call: defaultSinkMonitor waits twice and can take up to 10
// seconds.
constexpr int kServerTimeoutMs = 5000;
constexpr size_t kMaxNameBytes = 255;

// Wakes the waiting caller, which then checks its own condition again. The 0 means the loop thread
// does not pause for the caller to acknowledge.
void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }


// Cuts a UTF-8 text to at most kMaxNameBytes without splitting a character.
std::string boundedName(const char* text) {
    std::string name = text ? text : "";
    if (name.size() <= kMaxNameBytes) return name;
    // name[cut] is the first byte to be dropped; while it is a continuation byte, the cut moves
    // back to its character's lead byte. With a three-byte character at 253 to 255 of a longer
    // name, the cut goes 255, 254, 253 and bytes 0 to 252 stay.
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

// Collects the three replies of one enumerate call. It lives on that call's stack, so no callback
// may still be due when the call returns.
struct Enumeration {
    pa_threaded_mainloop* loop = nullptr;
    std::string defaultSink;
    std::string defaultSource;
    AudioDeviceLists lists;
    std::vector<bool> captureIsMonitor;
    // Requests whose final callback has not come yet; the wait ends at 0.
    int pending = 0;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* e = static_cast<Enumeration*>(user);
    if (info) {
        e->defaultSink = info->default_sink_name ? info->default_sink_name : "";
        e->defaultSource = info->default_source_name ? info->default_source_name : "";
    }
    // Counted down even when `info` is null, as it is on failure, so that the wait still ends.
    --e->pending;
    signalLoop(e->loop);
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* e = static_cast<Enumeration*>(user);
    // The callback comes once per sink with eol 0, then a last time with a nonzero eol (negative
    // on error) and no sink to read.
    if (eol) {
        --e->pending;
        signalLoop(e->loop);
        return;
    }
    if (info) {
        // The id stays uncut because it is later compared with the default sink's name; the
        // description alone is shortened. The default mark waits until all replies are in.
        e->lists.playback.push_back({info->name ? info->name : "", boundedName(info->description), false});
    }
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* e = static_cast<Enumeration*>(user);
    if (eol) {
        --e->pending;
        signalLoop(e->loop);
        return;
    }
    // A sink's monitor is what the system plays, not a microphone.
    if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
        e->lists.capture.push_back({info->name ? info->name : "", boundedName(info->description), false});
    }
}

// Carries the two questions of defaultSinkMonitor, where the first answer (the sink's name) is the
// input of the second.
struct MonitorLookup {
    pa_threaded_mainloop* loop = nullptr;
    std::string defaultSink;
    std::string monitor;
    bool done = false;
};

void onDefaultSinkName(pa_context*, const pa_server_info* info, void* user) {
    auto* m = static_cast<MonitorLookup*>(user);
    if (info && info->default_sink_name) m->defaultSink = info->default_sink_name;
    m->done = true;
    signalLoop(m->loop);
}

void onSinkMonitor(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* m = static_cast<MonitorLookup*>(user);
    // Looked at before `eol`: the sink arrives in one call and the end mark in a later one, which
    // carries no info and so leaves the monitor's name alone.
    if (info && info->monitor_source_name) m->monitor = info->monitor_source_name;
    if (eol) {
        m->done = true;
        signalLoop(m->loop);
    }
}

void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    auto* flag = static_cast<std::pair<pa_threaded_mainloop*, bool>*>(user);
    flag->second = true;
    signalLoop(flag->first);
}

}  // namespace

// A null loop makes both lock and unlock do nothing. Not for use inside the callbacks, which run
// on the loop's own thread.
PulseLock::PulseLock(pa_threaded_mainloop* loop) : loop_(loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
}

PulseLock::~PulseLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
}

PulseContext::~PulseContext() { disconnect(); }

// Stays installed after connecting, so a connection lost later also clears `connected_`.
void PulseContext::onState(pa_context* context, void* user) {
    auto* self = static_cast<PulseContext*>(user);
    self->connected_ = pa_context_get_state(context) == PA_CONTEXT_READY;
    signalLoop(self->loop_);
}

int PulseContext::answered() const {
    // A connection that gave up waiting for the server's greeting is none, yet the server is
    // there, silent: the give-up is what is told.
    if (!lastAnswered_.load()) return 0;
    // -1 covers a refused connection as well as one that was lost or closed.
    return connected_.load() ? 1 : -1;
}

// The caller holds the loop's lock and is not on the loop's thread. The wait gives the lock up
// while asleep, which lets callbacks run, and holds it again whenever `done` is evaluated.
bool PulseContext::waitLocked(const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        lastAnswered_ = true;
        return true;
    }
    std::pair<pa_threaded_mainloop*, bool> timer{loop_, false};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    // The deadline is in microseconds: 5000 ms becomes 5,000,000 added to the current time.
    pa_time_event* event = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000, onTimeout, &timer);
    while (!done() && !timer.second) pa_threaded_mainloop_wait(loop_);
    // Freed before returning, because the timer's callback writes to `timer` on this stack.
    if (event) api->time_free(event);
    // Asked again, so an answer that arrived together with the timeout still counts as an answer.
    const bool finished = done();
    lastAnswered_ = finished;
    return finished;
}

bool PulseContext::connect(const char* clientName, std::string& reason) {
    disconnect();
    lastAnswered_ = true;  // a new question: a refusal is an answer, only a wait that runs out is not
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        reason = "out of memory";
        return false;
    }
    pa_threaded_mainloop_set_name(loop_, "audio-device");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        reason = "audio thread could not start";
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return false;
    }
    bool connected = false;
    {
        // The inner block releases the lock before the disconnect below, which stops the loop and
        // must not do so with the lock held.
        PulseLock lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
        if (!context_) {
            reason = "out of memory";
        } else {
            pa_context_set_state_callback(context_, onState, this);
            // A null server name picks the default server; the flag keeps the library from
            // starting one when none is running.
            if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                reason = pa_strerror(pa_context_errno(context_));
            } else {
                pa_context* ctx = context_;
                waitLocked([ctx] {
                    // A failed or terminated context also ends the wait, so a refusal is reported
                    // at once instead of after the timeout.
                    const pa_context_state_t state = pa_context_get_state(ctx);
                    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                }, kServerTimeoutMs);
                connected = pa_context_get_state(context_) == PA_CONTEXT_READY;
                if (!connected) {
                    // No error is set when the context was still connecting as time ran out, hence
                    // the separate text.
                    const int err = pa_context_errno(context_);
                    reason = err ? pa_strerror(err) : "the sound server did not answer";
                }
            }
        }
    }
    // Leaves `lastAnswered_` as it is, so answered() can still tell silence from refusal.
    if (!connected) disconnect();
    return connected;
}

void PulseContext::disconnect() {
    if (!loop_) return;
    {
        PulseLock lock(loop_);
        if (context_) {
            // Removed first, so that the state change caused by disconnecting does not call back
            // into this object; `connected_` is therefore cleared by hand.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            connected_ = false;
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    // Stopping waits for the loop's thread to finish, and that thread may need the lock, so the
    // block above has released it.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

// Reads the pointers before locking, so it must not run alongside connect or disconnect.
bool PulseContext::ready() const {
    if (!loop_ || !context_) return false;
    PulseLock lock(loop_);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

std::string PulseContext::lastError() const {
    if (!context_) return "not connected";
    return pa_strerror(pa_context_errno(context_));
}

// `lists` is emptied first and filled only on full success; on failure `reason` says why.
bool PulseContext::enumerate(AudioDeviceLists& lists, std::string& reason) {
    lists = AudioDeviceLists{};
    if (!ready()) {
        reason = "not connected";
        return false;
    }
    Enumeration e;
    e.loop = loop_;
    // Taken before the requests go out: no callback can run, and count `pending` down, until the
    // loop below has counted them up.
    PulseLock lock(loop_);
    pa_operation* ops[3] = {
        pa_context_get_server_info(context_, onServerInfo, &e),
        pa_context_get_sink_info_list(context_, onSinkInfo, &e),
        pa_context_get_source_info_list(context_, onSourceInfo, &e),
    };
    bool issued = true;
    for (pa_operation* op : ops) {
        if (op) {
            ++e.pending;
        } else {
            // The requests that did go out are still waited for, since their callbacks point to
            // `e`.
            issued = false;
        }
    }
    const bool finished = waitLocked([&e] { return e.pending == 0; }, kServerTimeoutMs);
    for (pa_operation* op : ops) {
        if (!op) continue;
        // Without the cancel, a late reply would write to `e` after this function has returned;
        // dropping the reference alone does not prevent that.
        if (!finished) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!issued || !finished) {
        reason = issued ? "the sound server did not answer" : pa_strerror(pa_context_errno(context_));
        return false;
    }
    for (auto& entry : e.lists.playback) entry.isDefault = entry.id == e.defaultSink;
    for (auto& entry : e.lists.capture) entry.isDefault = entry.id == e.defaultSource;
    lists = std::move(e.lists);
    return true;
}

bool PulseContext::defaultSinkMonitor(std::string& sourceId, std::string& reason) {
    sourceId.clear();
    if (!ready()) {
        reason = "not connected";
        return false;
    }
    MonitorLookup m;
    m.loop = loop_;
    PulseLock lock(loop_);
    pa_operation* op = pa_context_get_server_info(context_, onDefaultSinkName, &m);
    if (!op) {
        reason = pa_strerror(pa_context_errno(context_));
        return false;
    }
    bool finished = waitLocked([&m] { return m.done; }, kServerTimeoutMs);
    if (!finished) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!finished || m.defaultSink.empty()) {
        reason = finished ? "no output device" : "the sound server did not answer";
        return false;
    }
    // Still true from the first answer; left so, the second wait would return before its reply.
    m.done = false;
    op = pa_context_get_sink_info_by_name(context_, m.defaultSink.c_str(), onSinkMonitor, &m);
    if (!op) {
        reason = pa_strerror(pa_context_errno(context_));
        return false;
    }
    finished = waitLocked([&m] { return m.done; }, kServerTimeoutMs);
    if (!finished) pa_operation_cancel(op);
    pa_operation_unref(op);
    // An answer without a monitor and no answer at all both fail, with different reasons;
    // `sourceId` stays empty in either case.
    if (!finished || m.monitor.empty()) {
        reason = finished ? "the output device has no monitor" : "the sound server did not answer";
        return false;
    }
    sourceId = m.monitor;
    return true;
}
