// Video4Linux2 cameras: /dev/video* devices that capture video, their native modes, and
// streaming through memory-mapped buffers.
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera_backend.h"

namespace {

// Only a request: the driver may grant another number, so start() maps and queues as many as
// req.count reports back.
constexpr int kBufferCount = 4;

// Repeats a call that a signal interrupted, so callers don't have to handle EINTR themselves. On
// failure they read errno straight after, before another call can change it.
int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do {
        rc = ioctl(fd, request, arg);
    } while (rc == -1 && errno == EINTR);
    return rc;
}

// Codes without a case become Other. modes() still lists such formats, but start() refuses them,
// because fourccOf() has no code to send for Other.
CameraPixelFormat formatOf(uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_NV12: return CameraPixelFormat::Nv12;
        case V4L2_PIX_FMT_YUYV: return CameraPixelFormat::Yuyv;
        case V4L2_PIX_FMT_MJPEG: return CameraPixelFormat::Mjpeg;
        default: return CameraPixelFormat::Other;
    }
}

// Gives 0 for Other, which start() takes as a format it cannot ask the driver for.
uint32_t fourccOf(CameraPixelFormat f) {
    switch (f) {
        case CameraPixelFormat::Nv12: return V4L2_PIX_FMT_NV12;
        case CameraPixelFormat::Yuyv: return V4L2_PIX_FMT_YUYV;
        case CameraPixelFormat::Mjpeg: return V4L2_PIX_FMT_MJPEG;
        case CameraPixelFormat::Other: break;
    }
    return 0;
}

// One device can have several nodes, and the capabilities field describes them together. When the
// driver also fills in device_caps, that describes the opened node alone, so a camera's metadata
// node isn't mistaken for a second camera.
bool capturesVideo(const v4l2_capability& cap) {
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// The interval is seconds per frame, so the rate is its inverse, rounded down: 1001/30000 gives
// 30000 / 1001 = 29. A zero numerator gives 30 instead of a division by zero.
int fpsOf(const v4l2_fract& interval) {
    if (interval.numerator == 0) return 30;
    return static_cast<int>(interval.denominator / interval.numerator);
}

// Owns the descriptor it is given and the mappings start() makes. Frames are not copied: read()
// points the caller into a mapped buffer and keeps that buffer from the driver until the next
// read(), so the frame's data holds only until then or until the stream is destroyed.
class V4l2Stream : public CameraStream {
public:
    explicit V4l2Stream(int fd) : fd_(fd) {}
    ~V4l2Stream() override {
        // Streaming stops before the mappings go, and the descriptor closes last because the ioctl
        // needs it. After a start() that failed halfway, streaming_ is false but the buffers
        // mapped so far are still unmapped here.
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (auto& b : buffers_) {
            if (b.start != MAP_FAILED) munmap(b.start, b.length);
        }
        close(fd_);
    }

    // Walks formats, then sizes, then rates, raising each index until the driver refuses it; that
    // refusal is the normal end of a list, not an error.
    std::vector<CameraMode> modes() override {
        std::vector<CameraMode> out;
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; xioctl(fd_, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
            const CameraPixelFormat format = formatOf(desc.pixelformat);
            v4l2_frmsizeenum size{};
            size.pixel_format = desc.pixelformat;
            for (size.index = 0; xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
                if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
                    // Stepwise sizes: offer the largest; the device adjusts on start.
                    addRates(out, format, desc.pixelformat, size.stepwise.max_width, size.stepwise.max_height);
                    // A stepwise or continuous range is a single entry, so there is no next index
                    // to ask for.
                    break;
                }
                addRates(out, format, desc.pixelformat, size.discrete.width, size.discrete.height);
            }
        }
        return out;
    }

    // Returns 0 or an errno value. The order matters: the format is set before buffers are
    // requested, since their size depends on it and drivers refuse to change it afterwards.
    int start(const CameraMode& mode) override {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = static_cast<uint32_t>(mode.width);
        fmt.fmt.pix.height = static_cast<uint32_t>(mode.height);
        fmt.fmt.pix.pixelformat = fourccOf(mode.format);
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (fmt.fmt.pix.pixelformat == 0 || xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) return errno ? errno : EINVAL;
        // The driver may succeed with something other than what was asked. Another size is
        // accepted and recorded below, but another pixel format would make the caller misread the
        // bytes.
        if (formatOf(fmt.fmt.pix.pixelformat) != mode.format) return EINVAL;
        current_.width = static_cast<int>(fmt.fmt.pix.width);
        current_.height = static_cast<int>(fmt.fmt.pix.height);
        current_.format = mode.format;
        // Taken from the driver because rows can be padded: a 640-pixel YUYV row is 1280 bytes of
        // pixels, but its stride may be larger.
        stride_ = static_cast<int>(fmt.fmt.pix.bytesperline);
        current_.fps = mode.fps;
        // A rate of 0 is what addRates() reports when the driver lists none; the device then keeps
        // its own rate.
        if (mode.fps > 0) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = 1;
            parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(mode.fps);
            // The driver writes back the interval it chose. A refusal doesn't stop the start;
            // current_ then keeps the requested rate.
            if (xioctl(fd_, VIDIOC_S_PARM, &parm) == 0) current_.fps = fpsOf(parm.parm.capture.timeperframe);
        }

        v4l2_requestbuffers req{};
        req.count = kBufferCount;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return errno ? errno : ENOMEM;
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) return errno;
            void* start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (start == MAP_FAILED) return errno;
            // Recorded right after mapping, so the destructor unmaps it even if a later step
            // fails. Queuing follows because the driver fills only queued buffers.
            buffers_.push_back({start, buf.length});
            if (xioctl(fd_, VIDIOC_QBUF, &buf) != 0) return errno;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) return errno;
        streaming_ = true;
        return 0;
    }

    CameraMode current() const override { return current_; }

    CameraReadResult read(CameraFrame* frame, int timeoutMs, int* error) override {
        // The frame handed out last time goes back to the driver first. Without this the queue
        // would run dry after as many reads as there are buffers.
        if (held_ >= 0) {
            v4l2_buffer back{};
            back.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            back.memory = V4L2_MEMORY_MMAP;
            back.index = static_cast<uint32_t>(held_);
            // Cleared before the call, so a buffer that fails to go back isn't queued again by the
            // next read().
            held_ = -1;
            if (xioctl(fd_, VIDIOC_QBUF, &back) != 0) {
                *error = errno;
                return errno == ENODEV ? CameraReadResult::EndOfStream : CameraReadResult::Failed;
            }
        }
        // The descriptor is opened non-blocking, so the waiting happens here, bounded by
        // timeoutMs, and not in the dequeue below.
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready == 0) return CameraReadResult::Timeout;
        if (ready < 0) {
            *error = errno;
            return errno == EINTR ? CameraReadResult::Timeout : CameraReadResult::Failed;
        }
        if (p.revents & (POLLERR | POLLHUP)) {
            *error = ENODEV;
            return CameraReadResult::EndOfStream;
        }
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
            *error = errno;
            // With a non-blocking descriptor this means no frame is ready after all, so the caller
            // may simply try again.
            if (errno == EAGAIN) return CameraReadResult::Timeout;
            return errno == ENODEV ? CameraReadResult::EndOfStream : CameraReadResult::Failed;
        }
        held_ = static_cast<int>(buf.index);
        frame->format = current_.format;
        frame->width = current_.width;
        frame->height = current_.height;
        frame->data = static_cast<const uint8_t*>(buffers_[buf.index].start);
        // Compressed frames have no rows, so their stride is 0 and only the byte count describes
        // them.
        frame->stride = current_.format == CameraPixelFormat::Mjpeg ? 0 : stride_;
        // Capped at the mapped length so that a reader trusting the count stays inside the
        // mapping.
        frame->bytes = std::min<size_t>(buf.bytesused, buffers_[buf.index].length);
        return CameraReadResult::Frame;
    }

private:
    struct Mapped {
        void* start;
        size_t length;
    };

    void addRates(std::vector<CameraMode>& out, CameraPixelFormat format, uint32_t fourcc, uint32_t w, uint32_t h) {
        v4l2_frmivalenum ival{};
        ival.pixel_format = fourcc;
        ival.width = w;
        ival.height = h;
        bool any = false;
        for (ival.index = 0; xioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
            // For a range, the shortest interval gives the highest rate: a minimum of 1/60 is
            // offered as 60.
            const v4l2_fract f = ival.type == V4L2_FRMIVAL_TYPE_DISCRETE ? ival.discrete : ival.stepwise.min;
            out.push_back({static_cast<int>(w), static_cast<int>(h), fpsOf(f), format});
            any = true;
            if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
        }
        // The size is still offered when no rates are listed; its 0 tells start() to leave the
        // rate alone.
        if (!any) out.push_back({static_cast<int>(w), static_cast<int>(h), 0, format});
    }

    int fd_;
    bool streaming_ = false;
    // Index of the buffer the caller is reading, or -1 when the driver has them back.
    int held_ = -1;
    int stride_ = 0;
    CameraMode current_;
    std::vector<Mapped> buffers_;
};

class V4l2Backend : public CameraBackend {
public:
    std::vector<CameraDeviceInfo> enumerate() override {
        std::vector<std::string> paths;
        if (DIR* dir = opendir("/dev")) {
            while (dirent* e = readdir(dir)) {
                if (std::strncmp(e->d_name, "video", 5) == 0) paths.push_back(std::string("/dev/") + e->d_name);
            }
            closedir(dir);
        }
        // Shorter names first, so numbers sort by value: /dev/video2 comes before /dev/video10,
        // which plain text order would reverse.
        std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        std::vector<CameraDeviceInfo> out;
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            // A node that cannot be opened, for example for lack of permission, is left out of the
            // list without an error.
            if (fd < 0) continue;
            v4l2_capability cap{};
            if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && capturesVideo(cap)) {
                out.push_back({std::string(reinterpret_cast<const char*>(cap.card)), path});
            }
            close(fd);
        }
        return out;
    }

    // Unavailable means the node itself did not open; CannotOpen means it opened but is not a
    // streaming capture device. The kind and code are written only on failure.
    std::unique_ptr<CameraStream> open(const std::string& link, CameraOpenError* kind, int* code) override {
        const int fd = ::open(link.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *kind = CameraOpenError::Unavailable;
            *code = errno;
            return nullptr;
        }
        v4l2_capability cap{};
        if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0 || !capturesVideo(cap)) {
            *kind = CameraOpenError::CannotOpen;
            *code = errno ? errno : ENODEV;
            close(fd);
            return nullptr;
        }
        // The stream takes over the descriptor and closes it in its destructor.
        return std::make_unique<V4l2Stream>(fd);
    }
};

}  // namespace

CameraBackend& camera_v4l2_backend() {
    // Never deleted, so the reference stays valid even while other static objects are being
    // destroyed at exit.
    static V4l2Backend* backend = new V4l2Backend();
    return *backend;
}
