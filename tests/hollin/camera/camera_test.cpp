// The camera unit's exports driven through a device backend the test controls: frames of a
// known pattern at a known rate, devices that refuse to open, a device that disappears.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_backend.h"
#include "core/core.h"
#include "hollin.h"

namespace {

// What one pretend camera offers and how it fails. Tests edit these values in the backend before
// starting a camera; a stream takes its own copy when it is opened.
struct FakeDevice {
    std::string name;
    std::vector<CameraMode> modes;
    // Anything but None makes open() fail, so no stream is created.
    CameraOpenError openError = CameraOpenError::None;
    // A non-zero value is returned by start() after the stream has been opened, which exercises
    // the clean-up of an opened stream.
    int startError = 0;
    size_t shortBy = 0;  // frames delivered with this many bytes fewer than their size needs
};

// Shared between the test and the streams it hands out.
struct FakeLog {
    std::mutex lock;  // guards everything below; taken alone
    // Modes in the order they were started; a start that fails adds nothing.
    std::vector<CameraMode> started;
    // Raised by the stream constructor and lowered by its destructor, so a test can tell that a
    // stream was really destroyed and not merely left idle.
    int streamsAlive = 0;
};

// Produces frames on demand for whoever calls read(), in the mode last given to start(). Its log
// is borrowed, so the backend holding that log must outlive the stream.
class FakeStream : public CameraStream {
public:
    FakeStream(const FakeDevice& device, FakeLog* log) : device_(device), log_(log) {
        std::lock_guard<std::mutex> g(log_->lock);
        ++log_->streamsAlive;
    }
    ~FakeStream() override {
        std::lock_guard<std::mutex> g(log_->lock);
        --log_->streamsAlive;
    }
    std::vector<CameraMode> modes() override { return device_.modes; }
    int start(const CameraMode& mode) override {
        // Leaves before the mode is stored or logged, so a refused start leaves no trace in the
        // log.
        if (device_.startError) return device_.startError;
        mode_ = mode;
        std::lock_guard<std::mutex> g(log_->lock);
        log_->started.push_back(mode);
        return 0;
    }
    CameraMode current() const override { return mode_; }
    // Each call waits 10 ms at most, fills the frame and reports success. The frame points into
    // pixels_, so its data holds only until the next read() or the stream's end.
    CameraReadResult read(CameraFrame* frame, int timeoutMs, int* error) override {
        // 100 frames a second of a flat mid-grey picture in the mode's format.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 10)));
        const int w = mode_.width;
        const int h = mode_.height;
        if (mode_.format == CameraPixelFormat::Nv12) {
            // Nv12 takes one and a half bytes per pixel: 320x240 needs 115200 bytes, and shortBy
            // is cut from that end while the frame still claims its full size.
            pixels_.assign(static_cast<size_t>(w) * h * 3 / 2 - device_.shortBy, 128);
            frame->stride = w;
        } else {
            // Two bytes per pixel, so 320x240 needs 153600 bytes with a stride of 640.
            pixels_.assign(static_cast<size_t>(w) * h * 2 - device_.shortBy, 128);
            frame->stride = w * 2;
        }
        pixels_.shrink_to_fit();  // nothing readable past the delivered bytes
        frame->format = mode_.format;
        frame->width = w;
        frame->height = h;
        frame->data = pixels_.data();
        // The true, possibly shortened, length; this is what lets the receiver notice that the
        // frame is too small for its width, height and stride.
        frame->bytes = pixels_.size();
        return CameraReadResult::Frame;
    }

private:
    // A copy, so a test may edit the backend's list for the next start without changing a stream
    // that already exists.
    FakeDevice device_;
    FakeLog* log_;
    CameraMode mode_;
    std::vector<uint8_t> pixels_;
};

class FakeBackend : public CameraBackend {
public:
    std::vector<FakeDevice> devices;
    FakeLog log;
    std::atomic<int> enumerations{0};

    std::vector<CameraDeviceInfo> enumerate() override {
        ++enumerations;
        std::vector<CameraDeviceInfo> out;
        // The link is the device's position as decimal text, which open() parses back into an
        // index.
        for (size_t i = 0; i < devices.size(); ++i) out.push_back({devices[i].name, std::to_string(i)});
        return out;
    }
    std::unique_ptr<CameraStream> open(const std::string& link, CameraOpenError* kind, int* code) override {
        // at() and stoul throw for a link that enumerate() did not hand out, so a wrong link
        // cannot pass unnoticed.
        const FakeDevice& d = devices.at(std::stoul(link));
        if (d.openError != CameraOpenError::None) {
            *kind = d.openError;
            *code = EBUSY;
            return nullptr;
        }
        return std::make_unique<FakeStream>(d, &log);
    }
};

class CameraTest : public ::testing::Test {
protected:
    // The backend is installed before a test can start a camera, and the source is made once the
    // compositor runs.
    void SetUp() override {
        ASSERT_EQ(compositor_start(320, 180, 30), 0);
        // Index 0 has the mode that exactly fits 1280x720 at 30; index 1 has a single small mode,
        // so the picture's width tells the two cameras apart.
        backend_.devices = {
            {"Desk camera", {{640, 480, 30, CameraPixelFormat::Nv12}, {1920, 1080, 30, CameraPixelFormat::Mjpeg},
                             {1280, 720, 30, CameraPixelFormat::Yuyv}}},
            {"Room camera", {{320, 240, 30, CameraPixelFormat::Nv12}}},
        };
        camera_set_backend(&backend_);
        source_ = qmx_source_create(0, "camera");
        ASSERT_GE(source_, 0);
    }
    void TearDown() override {
        // Cameras are stopped before the backend is taken away, because stream destructors still
        // write to backend_.log.
        for (int s = 0; s < 32; ++s) qmx_camera_stop(s);
        camera_set_backend(nullptr);
        compositor_stop();
    }

    // Polls for about two seconds. atLeast is a total since the source began, so after earlier
    // frames a caller passes the old count plus the number it wants.
    bool waitForFrames(int source, int atLeast) {
        for (int i = 0; i < 200; ++i) {
            if (qmx_source_frames(source) >= atLeast) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    FakeBackend backend_;
    int source_ = -1;
};

TEST_F(CameraTest, EnumeratesNamesByIndex) {
    EXPECT_EQ(qmx_camera_count(), 2);
    EXPECT_STREQ(qmx_camera_name(1), "Room camera");
    EXPECT_STREQ(qmx_camera_name(2), "");
    EXPECT_STREQ(qmx_camera_name(-1), "");
}

TEST_F(CameraTest, UnknownIndexIsNotFoundAndASuccessfulStartClearsTheError) {
    // The backend lists two devices, so index 5 matches none of them.
    EXPECT_EQ(qmx_camera_start(source_, 5, 1280, 720, 30), -1);
    EXPECT_STREQ(qmx_capture_error(), "Camera not found");
    EXPECT_EQ(qmx_camera_start(source_, 0, 1280, 720, 30), 0);
    EXPECT_STREQ(qmx_capture_error(), "");
}

TEST_F(CameraTest, RunsInTheClosestModeAndFeedsItsSource) {
    ASSERT_EQ(qmx_camera_start(source_, 0, 1280, 720, 30), 0);
    {
        // The lock is confined to this block because streams take the same mutex when they start
        // and end.
        std::lock_guard<std::mutex> g(backend_.log.lock);
        ASSERT_EQ(backend_.log.started.size(), 1u);
        EXPECT_EQ(backend_.log.started[0].width, 1280);
        // Of the desk camera's modes Yuyv scores 30, against -990 and -3470 for the others.
        EXPECT_EQ(backend_.log.started[0].format, CameraPixelFormat::Yuyv);
    }
    ASSERT_TRUE(waitForFrames(source_, 3));
    EXPECT_EQ(qmx_source_width(source_), 1280);
    EXPECT_EQ(qmx_source_height(source_), 720);
    // Stamped with the core clock at the push, so the last picture is fresh.
    const int age = qmx_source_age_ms(source_);
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 1000);
}

TEST_F(CameraTest, StartOnABusySourceReplacesTheFirstCamera) {
    ASSERT_EQ(qmx_camera_start(source_, 0, 1280, 720, 30), 0);
    ASSERT_EQ(qmx_camera_start(source_, 1, 1280, 720, 30), 0);
    {
        std::lock_guard<std::mutex> g(backend_.log.lock);
        // Checked straight after the second start returns, so the first stream has to be destroyed
        // by then and not some time later.
        EXPECT_EQ(backend_.log.streamsAlive, 1);
    }
    const int before = qmx_source_frames(source_);
    ASSERT_TRUE(waitForFrames(source_, before + 2));
    // The room camera offers nothing but 320x240, so this width proves the frames come from the
    // replacement although 1280x720 was asked for.
    EXPECT_EQ(qmx_source_width(source_), 320);
    qmx_camera_stop(source_);
    // Taken after the stop: the stream's destructor needs this mutex, and holding it while waiting
    // for the destructor would deadlock.
    std::lock_guard<std::mutex> g(backend_.log.lock);
    EXPECT_EQ(backend_.log.streamsAlive, 0);
}

TEST_F(CameraTest, StopWithoutACameraDoesNothing) {
    // Covers a source that exists but has no camera, a high slot number and a negative one.
    qmx_camera_stop(source_);
    qmx_camera_stop(31);
    qmx_camera_stop(-4);
    EXPECT_EQ(qmx_source_frames(source_), 0);
}

TEST_F(CameraTest, StoppedCameraPushesNoMore) {
    ASSERT_EQ(qmx_camera_start(source_, 1, 320, 240, 30), 0);
    ASSERT_TRUE(waitForFrames(source_, 2));
    qmx_camera_stop(source_);
    // Read after the stop has returned; at one frame per 10 ms the 60 ms wait leaves room for
    // about six pushes if the camera were still running.
    const int frames = qmx_source_frames(source_);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(qmx_source_frames(source_), frames);
}

// One way to fail on the way from opening to starting, with the exact error text expected for it.
struct FailureCase {
    CameraOpenError openError;
    int startError;
    std::vector<CameraMode> modes;
    const char* text;
};

TEST_F(CameraTest, FailuresGiveTheirTexts) {
    const FailureCase cases[] = {
        {CameraOpenError::Unavailable, 0, {{640, 480, 30, CameraPixelFormat::Nv12}},
         "Camera is in use by another app or unavailable"},
        {CameraOpenError::CannotOpen, 0, {{640, 480, 30, CameraPixelFormat::Nv12}}, "Could not open the camera"},
        {CameraOpenError::None, EBUSY, {{640, 480, 30, CameraPixelFormat::Nv12}},
         "Camera is in use by another app or unavailable"},
        {CameraOpenError::None, EINVAL, {{640, 480, 30, CameraPixelFormat::Nv12}}, "Camera format not supported"},
        {CameraOpenError::None, 0, {{640, 480, 30, CameraPixelFormat::Other}}, "Camera format not supported"},
        {CameraOpenError::None, 0, {}, "Camera format not supported"},
    };
    for (const FailureCase& c : cases) {
        // All three fields are rewritten for each case, so nothing carries over from the case
        // before.
        backend_.devices[1].openError = c.openError;
        backend_.devices[1].startError = c.startError;
        backend_.devices[1].modes = c.modes;
        EXPECT_EQ(qmx_camera_start(source_, 1, 640, 480, 30), -1) << c.text;
        EXPECT_STREQ(qmx_capture_error(), c.text);
    }
    std::lock_guard<std::mutex> g(backend_.log.lock);
    // Cases that failed after the stream was opened must have destroyed it as well.
    EXPECT_EQ(backend_.log.streamsAlive, 0);
}

TEST(CameraV4l2, NoCamerasOnThisMachineMeansNotFound) {
    camera_set_backend(nullptr);
    // With a null backend the count depends on the machine, so the test gives way when a device is
    // present.
    if (qmx_camera_count() > 0) GTEST_SKIP() << "a real camera is attached";
    EXPECT_EQ(qmx_camera_start(0, 0, 1280, 720, 30), -1);
    EXPECT_STREQ(qmx_capture_error(), "Camera not found");
}

}  // namespace

namespace {

// A frame with fewer bytes than its size and stride need is dropped and counted, never read
// past its end.
TEST_F(CameraTest, ShortFramesAreDroppedAndCounted) {
    // shortBy takes either a single byte, the tightest miss, or many rows: 320 * 60 is half of the
    // Nv12 chroma plane, 640 * 100 is 100 of the 240 Yuyv rows.
    struct Case {
        CameraPixelFormat format;
        size_t shortBy;
    };
    for (const Case c : {Case{CameraPixelFormat::Nv12, 1}, Case{CameraPixelFormat::Nv12, 320 * 60},
                         Case{CameraPixelFormat::Yuyv, 1}, Case{CameraPixelFormat::Yuyv, 640 * 100}}) {
        backend_.devices[1].modes = {{320, 240, 30, c.format}};
        backend_.devices[1].shortBy = c.shortBy;
        // The source lives through all four cases, so frames are compared with the count at the
        // start of each case.
        const int before = qmx_source_frames(source_);
        // The start itself succeeds; the shortage shows only when frames arrive.
        ASSERT_EQ(qmx_camera_start(source_, 1, 320, 240, 30), 0);
        // Ends as soon as five short frames are counted, or after about a second.
        for (int i = 0; i < 200 && camera_short_frames(source_) < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(camera_short_frames(source_), 5);
        EXPECT_EQ(qmx_source_frames(source_), before) << "a short frame reached the source";
        qmx_camera_stop(source_);
    }
    // Whole frames of the same device go through.
    backend_.devices[1].shortBy = 0;
    ASSERT_EQ(qmx_camera_start(source_, 1, 320, 240, 30), 0);
    EXPECT_TRUE(waitForFrames(source_, qmx_source_frames(source_) + 2));
    // The last case left a count of at least five, so zero here shows that a new start begins
    // counting afresh.
    EXPECT_EQ(camera_short_frames(source_), 0);
}

// Starts of one source from several threads at once leave exactly one camera running.
TEST_F(CameraTest, SimultaneousStartsOfOneSourceLeaveOneCamera) {
    std::vector<std::thread> starters;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        starters.emplace_back([this, t, &failures] {
            // 4 threads make 25 starts each, and (t + i) % 2 makes them switch between the two
            // devices, so starts of different cameras meet on one source.
            for (int i = 0; i < 25; ++i) {
                // Failures are summed in an atomic and checked on the main thread after the joins.
                if (qmx_camera_start(source_, (t + i) % 2, 320, 240, 30) != 0) ++failures;
            }
        });
    }
    for (std::thread& t : starters) t.join();
    EXPECT_EQ(failures.load(), 0);
    {
        std::lock_guard<std::mutex> g(backend_.log.lock);
        // Of 100 successful starts, 99 streams must have been replaced and destroyed.
        EXPECT_EQ(backend_.log.streamsAlive, 1);
    }
    // The survivor must also deliver frames, not just exist.
    const int before = qmx_source_frames(source_);
    EXPECT_TRUE(waitForFrames(source_, before + 2));
    qmx_camera_stop(source_);
    std::lock_guard<std::mutex> g(backend_.log.lock);
    EXPECT_EQ(backend_.log.streamsAlive, 0);
}

}  // namespace
