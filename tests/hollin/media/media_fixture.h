// Video files made by the ffmpeg program for the media-player tests, and a fixture with the
// compositor running without its thread (sources work as usual) and, when a test asks for it,
// the audio engine started without a sound server so the test drives the mixer itself.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "core/core.h"
#include "hollin.h"
#include "hollin/video/video_test_support.h"

namespace media_test {

// A temporary directory of fixture files, made on first use and removed when the test program
// ends. Each file is made once per run.
class MediaFiles {
public:
    static MediaFiles& get() {
        static MediaFiles files;
        return files;
    }
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs ffmpeg with `inputs` (lavfi sources and options) and `outputArgs` into `name`.
    std::string make(const std::string& name, const std::string& inputs, const std::string& outputArgs) {
        const std::string out = path(name);
        if (std::filesystem::exists(out)) return out;
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + inputs + " " + outputArgs +
                                    " '" + out + "'";
        const int rc = std::system(command.c_str());
        EXPECT_EQ(rc, 0) << command;
        return out;
    }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string out = path(name);
        if (FILE* f = std::fopen(out.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return out;
    }

    // A test pattern of `seconds` at 25 pictures a second with a 500 Hz tone.
    std::string clip(const std::string& name, double seconds, const std::string& codecs = "-c:v libx264 -c:a aac",
                     const std::string& size = "320x180") {
        return make(name, lavfiPattern(seconds, size) + " " + lavfiTone(seconds), codecs + " -pix_fmt yuv420p -shortest");
    }
    // The pattern without sound.
    std::string silentClip(const std::string& name, double seconds) {
        return make(name, lavfiPattern(seconds, "320x180"), "-c:v libx264 -pix_fmt yuv420p");
    }
    // The tone alone, in an MP4 container.
    std::string soundOnly() { return make("sound_only.mp4", lavfiTone(2.0), "-c:a aac"); }
    // A picture whose red level tells the time: red = 50 * seconds, 4 s at 25 a second.
    std::string ramp() {
        return make("ramp.mp4",
                    "-f lavfi -i \"color=c=black:s=320x180:r=25:d=4,format=gbrp,geq=r='min(255,T*50)':g='0':b='0'\"",
                    "-c:v libx264 -pix_fmt yuv420p -g 250");
    }
    std::string notMedia() { return write("not_media.mp4", "this is a text file, not a video\n"); }

    static std::string lavfiPattern(double seconds, const std::string& size) {
        char text[160] = {};
        std::snprintf(text, sizeof text, "-f lavfi -i testsrc2=size=%s:rate=25:duration=%g", size.c_str(), seconds);
        return text;
    }
    static std::string lavfiTone(double seconds) {
        char text[160] = {};
        std::snprintf(text, sizeof text, "-f lavfi -i sine=frequency=500:sample_rate=48000:duration=%g", seconds);
        return text;
    }

private:
    MediaFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fennix-media.XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~MediaFiles() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    std::string dir_;
};

// Waits on the core clock until `done` holds or `timeoutS` passes; true when it held.
inline bool waitFor(const std::function<bool()>& done, double timeoutS) {
    const double until = core_now_seconds() + timeoutS;
    while (core_now_seconds() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

class MediaPlayerTest : public video_test::CompositorFixture {
protected:
    MediaPlayerTest() {
        canvasW = 320;
        canvasH = 180;
        canvasFps = 25;
    }
    void SetUp() override {
        ASSERT_FALSE(MediaFiles::get().dir().empty());
        // A sound-server address where nothing listens: an engine started here opens no device.
        ::setenv("PULSE_SERVER", ("unix:" + MediaFiles::get().path("no-server")).c_str(), 1);
        video_test::CompositorFixture::SetUp();
        source = qmx_source_create(2, "clip");
        ASSERT_GE(source, 0);
    }
    void TearDown() override {
        qmx_media_stop();
        video_test::CompositorFixture::TearDown();
        audio_engine_stop();
    }

    // The media feed and mixer without a device: the test mixes blocks itself.
    Mixer& startAudio() {
        audio_engine_start(48000, 2);
        EXPECT_NE(audio_engine().mixer, nullptr);
        return *audio_engine().mixer;
    }

    // The source's picture scaled to w x h.
    std::vector<uint8_t> sourcePicture(int w = 32, int h = 18) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
        EXPECT_EQ(1, qmx_monitor_grab(2, source, reinterpret_cast<uint32_t*>(px.data()), w, h));
        return px;
    }
    // Red level of the ramp clip's picture in the source, as seconds of the clip.
    double rampTimeShown() {
        const std::vector<uint8_t> px = sourcePicture(4, 4);
        return px[(1 * 4 + 1) * 4] / 50.0;
    }
    unsigned frames() const { return static_cast<unsigned>(qmx_source_frames(source)); }

    static MediaFiles& files() { return MediaFiles::get(); }

    int source = -1;
};

}  // namespace media_test
