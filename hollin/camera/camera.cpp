// Camera capture: lists the video capture devices and runs any number of them at once, each on
// a thread of its own that feeds NV12 pictures into one video source.
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/camera_backend.h"
#include "camera/camera_convert.h"
#include "camera/camera_mode.h"
#include "core/core.h"
#include "core/keyed_mutexes.h"
#include "core/shared_text.h"
#include "hollin.h"
#include "video/source_feeders.h"

namespace {

// How long one read may wait, so that a stop never waits on a silent device for long.
constexpr int kReadTimeoutMs = 100;
constexpr int kFailedReadPauseMs = 50;

struct CameraSession {
    int source = -1;
    std::unique_ptr<CameraStream> stream;
    CoreThread thread;
    std::atomic<bool> running{false};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> shortFrames{0};  // frames with fewer bytes than their size needs, dropped
};

struct CameraUnit {
    // Guards devices, sessions and errorText. A start holds it through opening and mode
    // negotiation; nothing else is taken while it is held. Never held while a thread is joined.
    std::mutex lock;
    std::vector<CameraDeviceInfo> devices;
    std::map<int, std::unique_ptr<CameraSession>> sessions;
    // errorText is written under `lock` and `textLock`; readers take only textLock, so a
    // reader never waits for a camera to open.
    std::mutex textLock;
    char errorText[256] = {};
    CameraBackend* backend = nullptr;  // null: the V4L2 backend
    // A start of a source (with the stop of its previous camera) runs alone, so two starts at
    // once never replace a session whose thread still runs.
    KeyedMutexes starts;
};

CameraUnit& unit() {
    static CameraUnit* u = new CameraUnit();  // process lifetime: threads may still reach it at exit
    return *u;
}

void enumerateLocked(CameraUnit& u) {
    u.devices = camera_backend().enumerate();
}

void setErrorLocked(CameraUnit& u, const char* text) {
    core_text_set(u.textLock, u.errorText, sizeof u.errorText, text);
}

void pushNv12(CameraSession& s, Nv12Picture& pic) {
    qmx_source_push_nv12(s.source, pic.luma(), pic.stride, pic.chroma(), pic.stride, pic.width, pic.height,
                         core_now_us());
}

// Whether a frame holds every byte its size and stride say it has; a short one is counted
// (and the first logged) so that it is dropped instead of read past its end.
bool frameComplete(CameraSession& s, const CameraFrame& frame, size_t needed) {
    if (frame.data && frame.bytes >= needed) return true;
    if (s.shortFrames.fetch_add(1) == 0) {
        core_log("camera: source %d delivered a short frame (%zu of %zu bytes), dropped", s.source, frame.bytes,
                 needed);
    }
    return false;
}

void cameraThread(void* arg) {
    core_thread_name("hollin-camera");
    auto* s = static_cast<CameraSession*>(arg);
    Nv12Picture converted;
    MjpegDecoder mjpeg;
    while (s->running.load()) {
        CameraFrame frame;
        int error = 0;
        const CameraReadResult r = s->stream->read(&frame, kReadTimeoutMs, &error);
        if (r == CameraReadResult::EndOfStream) {
            core_log("camera: source %d stream ended", s->source);
            break;
        }
        if (r == CameraReadResult::Timeout) continue;
        if (r == CameraReadResult::Failed) {
            core_log("camera: read failed 0x%08lx", static_cast<unsigned long>(error));
            core_sleep_ms(kFailedReadPauseMs);
            continue;
        }
        s->width.store(frame.width);
        s->height.store(frame.height);
        switch (frame.format) {
            case CameraPixelFormat::Nv12:
                if (frame.stride >= frame.width && frame.height > 0 &&
                    frameComplete(*s, frame,
                                  static_cast<size_t>(frame.stride) * (frame.height + (frame.height + 1) / 2))) {
                    const uint8_t* uv = frame.data + static_cast<size_t>(frame.height) * frame.stride;
                    qmx_source_push_nv12(s->source, frame.data, frame.stride, uv, frame.stride, frame.width,
                                         frame.height, core_now_us());
                }
                break;
            case CameraPixelFormat::Yuyv:
                if (frame.stride >= frame.width * 2 && frame.height > 0 &&
                    frameComplete(*s, frame, static_cast<size_t>(frame.stride) * frame.height)) {
                    yuyv_to_nv12(frame.data, frame.stride, frame.width, frame.height, &converted);
                    pushNv12(*s, converted);
                }
                break;
            case CameraPixelFormat::Mjpeg:
                // A damaged frame is dropped; the next one decodes on its own.
                if (mjpeg.decode(frame.data, frame.bytes, &converted)) pushNv12(*s, converted);
                break;
            case CameraPixelFormat::Other:
                break;
        }
    }
}

const char* formatName(CameraPixelFormat f) {
    switch (f) {
        case CameraPixelFormat::Nv12: return "NV12";
        case CameraPixelFormat::Yuyv: return "YUYV";
        case CameraPixelFormat::Mjpeg: return "MJPEG";
        case CameraPixelFormat::Other: break;
    }
    return "other";
}

// Stops every running camera; video shutdown calls it before it frees the sources.
void stopAllCameras() {
    std::vector<int> sources;
    {
        std::lock_guard<std::mutex> guard(unit().lock);
        for (auto& entry : unit().sessions) sources.push_back(entry.first);
    }
    for (int source : sources) qmx_camera_stop(source);
}

}  // namespace

CameraBackend& camera_backend() {
    CameraBackend* b = unit().backend;
    return b ? *b : camera_v4l2_backend();
}

int camera_short_frames(int source) {
    std::lock_guard<std::mutex> guard(unit().lock);
    auto it = unit().sessions.find(source);
    return it == unit().sessions.end() ? 0 : it->second->shortFrames.load();
}

void camera_set_backend(CameraBackend* backend) {
    std::lock_guard<std::mutex> guard(unit().lock);
    unit().backend = backend;
    unit().devices.clear();
}

extern "C" {

QMX_API int qmx_camera_count(void) {
    CameraUnit& u = unit();
    std::lock_guard<std::mutex> guard(u.lock);
    enumerateLocked(u);
    return static_cast<int>(u.devices.size());
}

QMX_API const char* qmx_camera_name(int index) {
    CameraUnit& u = unit();
    std::lock_guard<std::mutex> guard(u.lock);
    if (index < 0 || index >= static_cast<int>(u.devices.size())) return "";
    // A copy of this thread's: the next enumeration replaces the list.
    thread_local std::string copy;
    copy = u.devices[index].name;
    return copy.c_str();
}

QMX_API int qmx_camera_start(int source, int camera, int width, int height, int fps) {
    CameraUnit& u = unit();
    std::lock_guard<std::mutex> startGuard(u.starts.of(source));
    qmx_camera_stop(source);
    std::lock_guard<std::mutex> guard(u.lock);
    if (u.devices.empty()) enumerateLocked(u);
    if (camera < 0 || camera >= static_cast<int>(u.devices.size())) {
        setErrorLocked(u, "Camera not found");
        return -1;
    }
    const CameraDeviceInfo& device = u.devices[camera];

    CameraOpenError kind = CameraOpenError::None;
    int code = 0;
    std::unique_ptr<CameraStream> stream = camera_backend().open(device.link, &kind, &code);
    if (!stream) {
        if (kind == CameraOpenError::Unavailable) {
            setErrorLocked(u, "Camera is in use by another app or unavailable");
            core_log("camera: open device 0x%08lx", static_cast<unsigned long>(code));
        } else {
            setErrorLocked(u, "Could not open the camera");
            core_log("camera: reader 0x%08lx", static_cast<unsigned long>(code));
        }
        return -1;
    }

    const std::vector<CameraMode> modes = stream->modes();
    const int chosen = camera_choose_mode(modes, width, height, fps);
    // Only formats the unit can turn into NV12 are worth asking for.
    if (chosen < 0 || modes[chosen].format == CameraPixelFormat::Other) {
        setErrorLocked(u, "Camera format not supported");
        core_log("camera: NV12 output 0x%08lx", 0ul);
        return -1;
    }
    const int rc = stream->start(modes[chosen]);
    if (rc == EBUSY) {
        // Another program holds the device's buffers.
        setErrorLocked(u, "Camera is in use by another app or unavailable");
        core_log("camera: open device 0x%08lx", static_cast<unsigned long>(rc));
        return -1;
    }
    if (rc != 0) {
        setErrorLocked(u, "Camera format not supported");
        core_log("camera: NV12 output 0x%08lx", static_cast<unsigned long>(rc));
        return -1;
    }
    const CameraMode current = stream->current();

    auto session = std::make_unique<CameraSession>();
    session->source = source;
    session->stream = std::move(stream);
    session->width.store(current.width > 0 ? current.width : modes[chosen].width);
    session->height.store(current.height > 0 ? current.height : modes[chosen].height);
    session->running.store(true);
    if (core_thread_start(&session->thread, cameraThread, session.get()) != 0) {
        setErrorLocked(u, "Could not open the camera");
        core_log("camera: capture thread could not start");
        return -1;
    }
    core_log("camera: %s started %ux%u (%s)", device.name.c_str(), static_cast<unsigned>(session->width.load()),
             static_cast<unsigned>(session->height.load()), formatName(current.format));
    u.sessions[source] = std::move(session);
    video_feeders_register(stopAllCameras);
    setErrorLocked(u, "");
    return 0;
}

QMX_API void qmx_camera_stop(int source) {
    CameraUnit& u = unit();
    std::unique_ptr<CameraSession> session;
    {
        std::lock_guard<std::mutex> guard(u.lock);
        auto it = u.sessions.find(source);
        if (it == u.sessions.end()) return;
        session = std::move(it->second);
        u.sessions.erase(it);
    }
    session->running.store(false);
    core_thread_join(&session->thread);
    session->stream.reset();
}

QMX_API const char* qmx_capture_error(void) {
    CameraUnit& u = unit();
    thread_local char copy[sizeof u.errorText];
    return core_text_snapshot(u.textLock, u.errorText, copy, sizeof copy);
}

}  // extern "C"
