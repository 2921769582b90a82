// Opening files: duration probes, thumbnails, the accepted video formats and names that are
// not local files.
#include "media_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace media_test {
namespace {

using Files = MediaPlayerTest;

// Puts clips made by the fixture through the duration probe, the thumbnail call and the player's
// open, and checks durations, result codes and pixels. thumbnail() allocates four bytes a pixel
// without row padding and passes the result code back through rc, so a test can check the code
// before it looks at the pixels. The last test adds a loopback socket, which tells whether
// refusing a name still led to a connection.
std::vector<uint8_t> thumbnail(const std::string& path, double seconds, int w, int h, int* rc) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 7);
    *rc = qmx_media_thumbnail(path.c_str(), seconds, px.data(), w, h);
    return px;
}

TEST_F(Files, ProbeDuration) {
    struct Case {
        const char* what;
        std::string path;
        double seconds;
    };
    // A duration of -1 stands for failure, and a file with sound but no video counts as one.
    const Case cases[] = {
        {"mp4", files().clip("clip.mp4", 3.0), 3.0},
        {"mkv", files().clip("clip.mkv", 3.0), 3.0},
        {"no sound", files().silentClip("silent.mp4", 2.0), 2.0},
        {"sound only", files().soundOnly(), -1.0},
        {"missing", files().path("missing.mp4"), -1.0},
        {"not media", files().notMedia(), -1.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.seconds, qmx_media_probe_duration(c.path.c_str()), 0.1) << c.what;
    EXPECT_EQ(-1.0, qmx_media_probe_duration(nullptr));
}

TEST_F(Files, ProbeAndThumbnailLeaveThePlayerAlone) {
    // Long enough that a slow machine cannot reach the end while the probe and thumbnail run.
    ASSERT_EQ(0, qmx_media_open(source, files().clip("long.mp4", 30.0).c_str()));
    qmx_media_play();
    // The ramp lasts 4 s and the open clip 30 s, so the duration check at the end would show if
    // the probe or thumbnail had replaced the player's file.
    EXPECT_NEAR(4.0, qmx_media_probe_duration(files().ramp().c_str()), 0.1);
    int rc = 0;
    thumbnail(files().ramp(), 1.0, 8, 8, &rc);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(QMX_MEDIA_PLAYING, qmx_media_state());
    EXPECT_NEAR(30.0, qmx_media_duration(), 0.1);
}

// Bad arguments give -1, while a file that yields no picture gives -2, whether it is missing, not
// media or only sound.
TEST_F(Files, ThumbnailResultCodes) {
    std::vector<uint8_t> px(16 * 9 * 4);
    const std::string clip = files().clip("clip.mp4", 3.0);
    EXPECT_EQ(-1, qmx_media_thumbnail(nullptr, 0.0, px.data(), 16, 9));
    EXPECT_EQ(-1, qmx_media_thumbnail(clip.c_str(), 0.0, nullptr, 16, 9));
    EXPECT_EQ(-1, qmx_media_thumbnail(clip.c_str(), 0.0, px.data(), 0, 9));
    EXPECT_EQ(-1, qmx_media_thumbnail(clip.c_str(), 0.0, px.data(), 16, -1));
    EXPECT_EQ(-2, qmx_media_thumbnail(files().path("missing.mp4").c_str(), 0.0, px.data(), 16, 9));
    EXPECT_EQ(-2, qmx_media_thumbnail(files().notMedia().c_str(), 0.0, px.data(), 16, 9));
    EXPECT_EQ(-2, qmx_media_thumbnail(files().soundOnly().c_str(), 0.0, px.data(), 16, 9));
    EXPECT_EQ(0, qmx_media_thumbnail(clip.c_str(), 0.0, px.data(), 16, 9));
}

TEST_F(Files, ThumbnailShowsThePictureOfTheTimeAsked) {
    // One key picture at 0 in the whole clip: the thumbnail decodes forward to the time asked.
    const std::string ramp = files().ramp();
    for (double t : {0.0, 1.0, 2.0, 3.0, 3.9}) {
        int rc = 0;
        const std::vector<uint8_t> px = thumbnail(ramp, t, 8, 6, &rc);
        ASSERT_EQ(0, rc) << t;
        // The byte is the red of pixel (4, 3), near the middle of the 8 x 6 thumbnail. The ramp's
        // red is 50 a second, so 2.0 s should read 100, and the tolerance of 10 allows 0.2 s, or
        // five pictures.
        EXPECT_NEAR(t * 50.0, px[(3 * 8 + 4) * 4], 10.0) << t;
        EXPECT_EQ(255, px[(3 * 8 + 4) * 4 + 3]) << t;
    }
    // Past the end: the last picture.
    int rc = 0;
    const std::vector<uint8_t> last = thumbnail(ramp, 60.0, 8, 6, &rc);
    ASSERT_EQ(0, rc);
    // At 25 pictures a second the 100 pictures of the 4 s clip start at 0 and end at 99 / 25 =
    // 3.96 s, which gives a red of 198.
    EXPECT_NEAR(3.96 * 50.0, last[(3 * 8 + 4) * 4], 10.0);
}

TEST_F(Files, ThumbnailIsUprightAndSampledToTheSizeAsked) {
    // Red above, blue below, one column of white at x = 12 of 320.
    const std::string split = files().make(
        "split.mp4",
        "-f lavfi -i \"color=c=red:s=320x90:d=1[t];color=c=blue:s=320x90:d=1[b];[t][b]vstack,drawbox=x=12:y=0:w=1:h=180:c=white:t=fill\"",
        "-c:v libx264 -pix_fmt yuv444p -qp 0");
    int rc = 0;
    const int w = 26;  // column x of the thumbnail takes picture column x * 320 / 26: x = 1 takes 12
    const int h = 10;
    const std::vector<uint8_t> px = thumbnail(split, 0.0, w, h, &rc);
    ASSERT_EQ(0, rc);
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; };
    // The first row must be red and the last blue; a picture stored bottom row first would swap
    // them.
    EXPECT_GT(at(5, 0)[0], 200);
    EXPECT_LT(at(5, 0)[2], 60);
    EXPECT_LT(at(5, h - 1)[0], 60);
    EXPECT_GT(at(5, h - 1)[2], 200);
    // Only picking single pixels passes here: averaging the dozen or so picture columns behind x =
    // 1 would leave the white far below 200. The neighbours take picture columns 0 and 24, so they
    // stay red.
    EXPECT_GT(at(1, 2)[1], 200);  // the white column
    EXPECT_LT(at(2, 2)[1], 60);
    EXPECT_LT(at(0, 2)[1], 60);
}

TEST_F(Files, EveryStudioVideoFormatPlays) {
    struct Case {
        const char* name;
        const char* codecs;
    };
    const Case cases[] = {
        {"f.mp4", "-c:v libx264 -c:a aac"},
        {"f.mov", "-c:v libx264 -c:a aac"},
        {"f.m4v", "-c:v libx264 -c:a aac -f mp4"},
        {"f.mkv", "-c:v libx264 -c:a libvorbis"},
        {"f.webm", "-c:v libvpx-vp9 -deadline realtime -c:a libopus"},
        {"f.avi", "-c:v mpeg4 -c:a libmp3lame"},
        {"f.ts", "-c:v libx264 -c:a aac"},
        {"f.mts", "-c:v libx264 -c:a ac3 -f mpegts"},
        {"f.wmv", "-c:v wmv2 -c:a wmav2"},
    };
    // The wait below needs buffered sound, which the media feed provides only once the engine
    // runs; no device is opened.
    startAudio();
    for (const Case& c : cases) {
        const std::string path = files().clip(c.name, 1.0, c.codecs, "160x90");
        EXPECT_NEAR(1.0, qmx_media_probe_duration(path.c_str()), 0.15) << c.name;
        int rc = 0;
        thumbnail(path, 0.5, 16, 9, &rc);
        EXPECT_EQ(0, rc) << c.name;
        // The same source serves each clip, so new pictures are counted from here and not from
        // zero.
        const unsigned before = frames();
        ASSERT_EQ(0, qmx_media_open(source, path.c_str())) << c.name;
        qmx_media_play();
        // Both streams must arrive: three new pictures and some buffered sound at the same moment,
        // within 3 s.
        EXPECT_TRUE(waitFor([&] { return frames() >= before + 3 && qmx_media_audio_buffered_ms() > 0; }, 3.0))
            << c.name;
        EXPECT_EQ(160, qmx_source_width(source)) << c.name;
        qmx_media_stop();
    }
}

// A listening socket on the loopback that no one should ever reach.
class Listener {
public:
    // Port 0 lets the system choose a free port, which getsockname then reads back. If a step
    // fails, port_ stays 0 and the test stops at its check of the port. The socket is made
    // non-blocking so that anyoneCame() can ask without waiting.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port_ = ntohs(addr.sin_port);
            ::fcntl(fd_, F_SETFL, O_NONBLOCK);
        }
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // The system completes connections into the listen queue by itself, so a visit during the test
    // is still found here afterwards without a thread accepting. Each call takes one waiting
    // connection off the queue.
    bool anyoneCame() const {
        const int peer = ::accept(fd_, nullptr, nullptr);
        if (peer >= 0) {
            ::close(peer);
            return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(Files, NamesThatAreNotLocalFilesAreRefused) {
    Listener listener;
    ASSERT_GT(listener.port(), 0);
    const std::string host = "127.0.0.1:" + std::to_string(listener.port());
    // The clip itself is playable, so the "file:" and "concat:" cases fail because of how it is
    // named and not because of its contents.
    const std::string clip = files().clip("clip.mp4", 3.0);
    struct Case {
        const char* what;
        std::string path;
    };
    // The last three are real local files whose text points at the listener, so the refusal must
    // also cover what a file refers to. One of them is a playlist under an .mp4 name, so the
    // extension alone must not let it through.
    const Case cases[] = {
        {"http", "http://" + host + "/clip.mp4"},
        {"tcp", "tcp://" + host},
        {"file url", "file:" + clip},
        {"pipe", "pipe:0"},
        {"concat protocol", "concat:" + clip + "|" + clip},
        {"hls playlist", files().write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nhttp://" + host +
                                                         "/seg.ts\n#EXT-X-ENDLIST\n")},
        {"concat list", files().write("list.ffconcat", "ffconcat version 1.0\nfile 'http://" + host + "/clip.mp4'\n")},
        {"playlist named mp4", files().write("playlist.mp4", "#EXTM3U\n#EXTINF:2.0,\nhttp://" + host + "/seg.ts\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(-2, qmx_media_open(source, c.path.c_str())) << c.what;
        EXPECT_EQ(-1.0, qmx_media_probe_duration(c.path.c_str())) << c.what;
        int rc = 0;
        thumbnail(c.path, 0.0, 4, 4, &rc);
        EXPECT_EQ(-2, rc) << c.what;
    }
    // Asked once after the loop, this covers the opens, probes and thumbnails of all the cases.
    EXPECT_FALSE(listener.anyoneCame());
    EXPECT_EQ(QMX_MEDIA_STOPPED, qmx_media_state());
}

}  // namespace
}  // namespace media_test
