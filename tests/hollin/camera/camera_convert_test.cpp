// Mode choice and pixel conversions of the camera unit, checked against FFmpeg's own output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/camera_convert.h"
#include "camera/camera_mode.h"

namespace {

// The expected scores fit a request of 1280x720 at 30 frames with these weights: 4 lost per pixel
// of width or height that is missing, 1 per pixel in excess, 20 per frame of rate difference, then
// 50 gained for Nv12, 30 for Yuyv, 10 for Mjpeg and nothing for Other.
struct ScoreCase {
    CameraMode mode;
    int expected;
};

// 640x480 Nv12 loses 4 * 640 + 4 * 240 = 3520 and gains 50, so -3470; 1920x1080 Mjpeg loses 640 +
// 360 = 1000 and gains 10, so -990. Changing a weight in the scoring means working these figures
// out again.
TEST(CameraMode, ScoresAgainstTheRequest) {
    const ScoreCase cases[] = {
        {{640, 480, 30, CameraPixelFormat::Nv12}, -3470},
        {{1920, 1080, 30, CameraPixelFormat::Mjpeg}, -990},
        {{1280, 720, 30, CameraPixelFormat::Yuyv}, 30},
        {{1280, 720, 25, CameraPixelFormat::Nv12}, -50},
        {{1280, 720, 60, CameraPixelFormat::Other}, -600},
        {{0, 0, 0, CameraPixelFormat::Other}, -4 * 1280 - 4 * 720 - 600},
    };
    for (const ScoreCase& c : cases) {
        EXPECT_EQ(camera_mode_score(c.mode, 1280, 720, 30), c.expected)
            << c.mode.width << "x" << c.mode.height << "@" << c.mode.fps;
    }
}

TEST(CameraMode, ChoosesTheClosestModeAndKeepsTheEarlierOnTies) {
    std::vector<CameraMode> modes = {{640, 480, 30, CameraPixelFormat::Nv12},
                                     {1920, 1080, 30, CameraPixelFormat::Mjpeg},
                                     {1280, 720, 30, CameraPixelFormat::Yuyv}};
    EXPECT_EQ(camera_choose_mode(modes, 1280, 720, 30), 2);
    // With the exact match gone the scores left are -3470 and -990, so the larger picture at index
    // 1 wins.
    modes.pop_back();
    EXPECT_EQ(camera_choose_mode(modes, 1280, 720, 30), 1);
    // An empty list gives -1, which a caller has to check before using the result as an index.
    EXPECT_EQ(camera_choose_mode({}, 1280, 720, 30), -1);
    const std::vector<CameraMode> tie = {{1280, 720, 30, CameraPixelFormat::Yuyv},
                                         {1280, 720, 30, CameraPixelFormat::Yuyv}};
    EXPECT_EQ(camera_choose_mode(tie, 1280, 720, 30), 0);
}

class FfmpegFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/fennix-camera-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    void run(const std::string& args) {
        // -y overwrites an existing output instead of asking, which would wait for input.
        ASSERT_EQ(std::system(("ffmpeg -v error -y " + args).c_str()), 0) << args;
    }
    std::vector<uint8_t> read(const std::string& name) {
        // A file that cannot be opened gives an empty vector, which the size checks or the decoder
        // then turn into a failure.
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string path(const std::string& name) { return dir_ + "/" + name; }

    std::string dir_;
};

constexpr int kW = 64;
constexpr int kH = 48;

// Luma must match exactly; chroma may differ by FFmpeg's own down-sampling filter.
void expectNv12Close(const Nv12Picture& pic, const std::vector<uint8_t>& ref, int lumaTolerance, int chromaTolerance) {
    ASSERT_EQ(pic.width, kW);
    ASSERT_EQ(pic.height, kH);
    // The reference is packed without padding: 64 * 48 luma bytes and half as many for chroma,
    // 4608 in all.
    ASSERT_EQ(ref.size(), static_cast<size_t>(kW * kH * 3 / 2));
    int worstLuma = 0;
    int worstChroma = 0;
    for (int row = 0; row < kH; ++row) {
        for (int col = 0; col < kW; ++col) {
            // The picture's rows lie stride bytes apart, the reference's kW bytes. The bytes are
            // widened to int before the subtraction, so a negative difference survives until abs.
            const int d = std::abs(pic.data[row * pic.stride + col] - ref[row * kW + col]);
            worstLuma = std::max(worstLuma, d);
        }
    }
    // The chroma plane starts after kH full strides, padding included.
    const uint8_t* uv = pic.data.data() + pic.stride * kH;
    for (int row = 0; row < kH / 2; ++row) {
        // A chroma row holds kW / 2 pairs of two bytes, hence kW bytes again, but there are half
        // as many rows.
        for (int col = 0; col < kW; ++col) {
            const int d = std::abs(uv[row * pic.stride + col] - ref[kW * kH + row * kW + col]);
            worstChroma = std::max(worstChroma, d);
        }
    }
    EXPECT_LE(worstLuma, lumaTolerance);
    EXPECT_LE(worstChroma, chromaTolerance);
}

TEST_F(FfmpegFixture, YuyvBecomesNv12) {
    run("-f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt yuyv422 -f rawvideo " + path("f.yuyv"));
    const std::vector<uint8_t> yuyv = read("f.yuyv");
    ASSERT_EQ(yuyv.size(), static_cast<size_t>(kW * kH * 2));
    Nv12Picture pic;
    yuyv_to_nv12(yuyv.data(), kW * 2, kW, kH, &pic);
    // Luma samples are taken over unchanged.
    for (int row = 0; row < kH; ++row)
        for (int col = 0; col < kW; ++col) ASSERT_EQ(pic.data[row * pic.stride + col], yuyv[row * kW * 2 + col * 2]);
    // The chroma of a row pair is the rounded mean of both rows' samples.
    const uint8_t* uv = pic.data.data() + pic.stride * kH;
    for (int row = 0; row < kH; row += 2) {
        for (int pair = 0; pair < kW / 2; ++pair) {
            // Four bytes, Y0 U Y1 V, describe two pixels, so U is at offset 1 and V at offset 3.
            const uint8_t* a = &yuyv[row * kW * 2 + pair * 4];
            // The same pair one row down; kH is even, so the last row pair still has its second
            // row.
            const uint8_t* b = a + kW * 2;
            ASSERT_EQ(uv[(row / 2) * pic.stride + pair * 2], (a[1] + b[1] + 1) >> 1);
            ASSERT_EQ(uv[(row / 2) * pic.stride + pair * 2 + 1], (a[3] + b[3] + 1) >> 1);
        }
    }
}

TEST(YuyvToNv12, OddHeightUsesTheLastRowAlone) {
    // 2 x 3 picture: rows of (Y0 U Y1 V).
    const uint8_t src[] = {10, 100, 20, 200, 30, 110, 40, 210, 50, 120, 60, 220};
    Nv12Picture pic;
    // Rows are 4 bytes apart in the source. The checks on data[5] and uv[2] also expect a stride
    // of 2 in the result.
    yuyv_to_nv12(src, 4, 2, 3, &pic);
    EXPECT_EQ(pic.data[0], 10);
    EXPECT_EQ(pic.data[5], 60);
    const uint8_t* uv = pic.data.data() + pic.stride * 3;
    // Rows 0 and 1 give (100 + 110 + 1) >> 1 = 105; row 2 has no partner, so its 120 and 220 pass
    // through as they are.
    EXPECT_EQ(uv[0], 105);
    EXPECT_EQ(uv[1], 205);
    EXPECT_EQ(uv[2], 120);
    EXPECT_EQ(uv[3], 220);
}

TEST_F(FfmpegFixture, MjpegDecodesToLimitedRangeNv12) {
    run("-f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt yuvj422p -q:v 2 -f mjpeg " + path("f.jpg"));
    // The reference comes from the same JPEG file, so compression losses are in both pictures and
    // the tolerances cover only decoding and range conversion.
    run("-i " + path("f.jpg") + " -vf scale=flags=neighbor+accurate_rnd -pix_fmt nv12 -f rawvideo " + path("f.nv12"));
    const std::vector<uint8_t> jpeg = read("f.jpg");
    MjpegDecoder decoder;
    Nv12Picture pic;
    ASSERT_TRUE(decoder.decode(jpeg.data(), jpeg.size(), &pic));
    expectNv12Close(pic, read("f.nv12"), 1, 4);
}

TEST(MjpegDecoder, RefusesDamagedFrames) {
    MjpegDecoder decoder;
    Nv12Picture pic;
    // A valid start-of-image marker followed by bytes that form no picture.
    const uint8_t junk[] = {0xFF, 0xD8, 0x00, 0x01, 0x02, 0x03};
    EXPECT_FALSE(decoder.decode(junk, sizeof junk, &pic));
    EXPECT_FALSE(decoder.decode(nullptr, 0, &pic));
}

}  // namespace
