// The channel logo download against a local HTTP server: only a good picture replaces the
// cached logo, and a changed picture at the same address is announced again.
#include "services/engine/channel_logo_cache.h"

#include "support/busy_global_pool.h"
#include "support/fake_panel_server.h"
#include "support/qt_test_app.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Encodes a square of one colour in memory. The same colour gives the same bytes, which lets the
// tests compare a stored file with a newly made picture.
QByteArray png(QColor colour, int side = 64) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file that cannot be opened reads as empty, so a missing logo fails the comparison with a real
// picture.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ChannelLogoCacheTest : public ::testing::Test {
protected:
    // The application object exists before the server starts listening.
    static void SetUpTestSuite() { qtTestApp(); }

    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        cache_ = std::make_unique<ChannelLogoCache>(dir_.path());
        cache_->setTimeoutMs(10000);
        // The answer is read when a request arrives, so a test can set a new response between two
        // downloads without a new handler.
        server_.setHandler([this](const FakeRequest&) { return response_; });
        // The id becomes part of the file name: 42 gives "logo-42.png".
        channel_.id = 42;
        channel_.logoUrl = server_.base() + "/logo.png";
        QObject::connect(cache_.get(), &ChannelLogoCache::logoChanged, [this] { ++announced_; });
    }

    // True means that a new picture was stored. A failed download gives false, and so does one
    // that brings the same picture again.
    bool download() {
        const QFuture<bool> f = cache_->cache(channel_);
        // Waits longer than the cache's own 10 second time-out, so a stalled request ends by the
        // cache's rule and not by this one.
        EXPECT_TRUE(waitFor(f, 20000));
        // result() blocks on an unfinished future, so the finished check keeps a timed-out test
        // from hanging.
        return f.isFinished() && f.result();
    }

    // The cache is declared after the folder and the server, so it is destroyed before them.
    QTemporaryDir dir_;
    FakePanelServer server_;
    FakeResponse response_;
    Channel channel_;
    std::unique_ptr<ChannelLogoCache> cache_;
    int announced_ = 0;
};

TEST_F(ChannelLogoCacheTest, AGoodPictureIsStoredAtomicallyAndAnnounced) {
    announced_ = 0;
    const QByteArray picture = png(Qt::red);
    response_ = FakeResponse::json(200, picture);
    response_.contentType = "image/png";
    EXPECT_TRUE(download());
    EXPECT_EQ(cache_->path(), dir_.filePath("logo-42.png"));
    EXPECT_EQ(readFile(cache_->path()), picture);
    EXPECT_EQ(announced_, 1);
    // The exact listing also catches a partly written file left beside the logo.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"logo-42.png"}) << "no temporary left";
}

TEST_F(ChannelLogoCacheTest, TheLogoIsCheckedWhileQtsOwnPoolIsBusy) {
    response_ = FakeResponse::json(200, png(Qt::green));
    response_.contentType = "image/png";
    // Holds Qt's global thread pool while the download runs. A check that queued its work there
    // would have to wait for a free thread.
    BusyGlobalPool busy;
    EXPECT_TRUE(download());
    EXPECT_EQ(announced_, 1);
}

TEST_F(ChannelLogoCacheTest, EveryBadAnswerKeepsThePreviousLogo) {
    const QByteArray good = png(Qt::blue);
    // The content type stays as json() sets it and the logo is still accepted, so the bytes decide
    // and not the header.
    response_ = FakeResponse::json(200, good);
    ASSERT_TRUE(download());
    // The good logo was announced once. Starting again from 0 lets the end of the test prove that
    // no bad answer was.
    announced_ = 0;

    struct Case {
        const char* name;
        FakeResponse response;
    };
    // A complete picture followed by filler, so the total exceeds the cap by the size of the
    // picture. The start looks valid, which leaves the length as the reason to refuse it.
    FakeResponse big = FakeResponse::json(200, png(Qt::green) + QByteArray(ChannelLogoCache::kMaxBytes, 'x'));
    const Case cases[] = {
        {"404 with an HTML page", FakeResponse::html(404, QByteArray(400, 'h').prepend("<html>"))},
        {"500 with a picture", FakeResponse::json(500, png(Qt::yellow))},
        {"100 bytes", FakeResponse::json(200, png(Qt::cyan).left(100))},
        {"not a picture", FakeResponse::json(200, QByteArray(2000, 'z'))},
        {"over the size cap", big},
        {"a server that stalls", FakeResponse::silent()},
        {"the connection dropped", FakeResponse::closeConnection()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        response_ = c.response;
        // The silent server is given up after 800 ms to keep the test short. The other answers
        // keep the full time, so they fail for their own reason.
        cache_->setTimeoutMs(c.response.action == FakeResponse::Action::silent ? 800 : 10000);
        EXPECT_FALSE(download());
        EXPECT_EQ(cache_->path(), dir_.filePath("logo-42.png"));
        EXPECT_EQ(readFile(cache_->path()), good);
    }
    EXPECT_EQ(announced_, 0);
}

TEST_F(ChannelLogoCacheTest, ANewPictureAtTheSameAddressIsAnnouncedAndTheSameOneIsNot) {
    announced_ = 0;
    response_ = FakeResponse::json(200, png(Qt::red));
    ASSERT_TRUE(download());
    // The request itself succeeds. False comes from the unchanged picture, and the count of 2
    // below covers red and magenta only.
    EXPECT_FALSE(download()) << "the same picture again: nothing to redraw";
    response_ = FakeResponse::json(200, png(Qt::magenta));
    EXPECT_TRUE(download());
    EXPECT_EQ(announced_, 2);
    EXPECT_EQ(readFile(cache_->path()), png(Qt::magenta));
}

TEST_F(ChannelLogoCacheTest, OnlyWebAddressesAreFetched) {
    QFile secret(dir_.filePath("secret.png"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // A real picture, so a local file address can be refused only for its scheme and not for its
    // content.
    secret.write(png(Qt::black));
    secret.close();
    for (const QString& address : {QUrl::fromLocalFile(secret.fileName()).toString(), QString("ftp://127.0.0.1/x.png"),
                                   QString("not an address")}) {
        channel_.logoUrl = address;
        EXPECT_FALSE(download()) << address.toStdString();
    }
    // A channel without an address is refused in the same way as one with an unusable address.
    channel_.logoUrl.reset();
    EXPECT_FALSE(download());
    EXPECT_TRUE(server_.requests().isEmpty());
    // Each test starts with an empty folder, so an empty path shows that none of the attempts
    // stored a logo.
    EXPECT_TRUE(cache_->path().isEmpty());
}

}  // namespace
