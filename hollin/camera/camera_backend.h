// The device layer under the camera unit: enumeration, opening, native modes and a blocking
// frame read. The V4L2 backend implements it for real devices; tests drive a backend of
// their own through the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class CameraPixelFormat { Nv12, Yuyv, Mjpeg, Other };

struct CameraMode {
    int width = 0;
    int height = 0;
    int fps = 0;  // whole frames per second; 0 when the device does not say
    CameraPixelFormat format = CameraPixelFormat::Other;
};

struct CameraDeviceInfo {
    std::string name;  // UTF-8, "" when the device has none
    std::string link;  // what identifies the device when it is opened (a device path)
};

// One frame as the device delivered it, valid until the next read or the stream's end.
struct CameraFrame {
    CameraPixelFormat format = CameraPixelFormat::Other;
    int width = 0;
    int height = 0;
    const uint8_t* data = nullptr;
    int stride = 0;      // bytes per row of the first plane (0 for compressed frames)
    size_t bytes = 0;    // bytes used in data
};

enum class CameraReadResult { Frame, Timeout, EndOfStream, Failed };

class CameraStream {
public:
    virtual ~CameraStream() = default;
    // Native modes of the device, in the order the device reports them.
    virtual std::vector<CameraMode> modes() = 0;
    // Makes `mode` current and starts streaming; 0, or an error code (errno-like) on refusal.
    virtual int start(const CameraMode& mode) = 0;
    // The mode actually delivered after start (a device may adjust size or rate).
    virtual CameraMode current() const = 0;
    // Waits at most timeoutMs for the next frame. On Failed, `error` holds the code.
    virtual CameraReadResult read(CameraFrame* frame, int timeoutMs, int* error) = 0;
};

enum class CameraOpenError { None, Unavailable, CannotOpen };

class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    virtual std::vector<CameraDeviceInfo> enumerate() = 0;
    // Opens the device behind `link`. On failure answers null with the kind of failure and an
    // error code for the log.
    virtual std::unique_ptr<CameraStream> open(const std::string& link, CameraOpenError* kind, int* code) = 0;
};

// The backend the camera unit uses: V4L2 unless a test put another in place.
CameraBackend& camera_backend();
// Replaces the backend (tests). Null restores V4L2. Call while no camera runs.
void camera_set_backend(CameraBackend* backend);
// Frames of the source's running camera dropped because they held fewer bytes than their
// size needs; 0 without a camera.
int camera_short_frames(int source);
// The V4L2 backend over /dev/video*.
CameraBackend& camera_v4l2_backend();
