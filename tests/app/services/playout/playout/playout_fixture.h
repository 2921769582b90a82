// Playout against the real core: clips, stills and broken files made in the test (FFmpeg),
// the stores on a private preference file, a media source for the deck and a manual clock for
// the hold timers and bumper schedules. The deck itself runs in real time, so the helpers poll
// it the way the engine's 200 ms poll does.
#pragma once

#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_library.h"
#include "services/engine/graphics_output.h"
#include "services/engine/native_core.h"
#include "services/playout/bumper_library.h"
#include "services/playout/bumper_scheduler.h"
#include "services/playout/media_deck.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist.h"
#include "services/playout/playlist_library.h"
#include "services/playout/playout_control.h"
#include "services/store/preference_store.h"
#include "services/store/settings.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Media files made once per test program.
class PlayoutFiles {
public:
    // The one instance lives until the program ends, so its files are shared between tests and go
    // away with the temporary folder.
    static PlayoutFiles& get() {
        static PlayoutFiles files;
        return files;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // A 320x180 test pattern of `seconds` with a tone.
    QString clip(const QString& name, double seconds) {
        // The name alone decides whether a file is reused: asking for "two.mp4" with another
        // length would return the first file unchanged. A name must therefore stand for the same
        // length in the whole program.
        const QString out = path(name);
        if (QFile::exists(out)) return out;
        const QString d = QString::number(seconds);
        // At 10 frames a second, `-g 10` puts a keyframe at least once a second, which keeps seeks
        // into the clip short. `-shortest` ends the file with the shorter of picture and tone.
        run({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=10:duration=" + d, "-f", "lavfi", "-i",
             "sine=frequency=500:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast",
             "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", out});
        return out;
    }
    // A short sound for the jingle player.
    QString sound(const QString& name, double seconds) {
        const QString out = path(name);
        if (QFile::exists(out)) return out;
        run({"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=48000:duration=" + QString::number(seconds), out});
        return out;
    }
    QString still(const QString& name) {
        const QString out = path(name);
        if (QFile::exists(out)) return out;
        // The size differs from the 320x180 canvas, so a test can tell the picture's own width
        // from the canvas width.
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(out);
        return out;
    }
    // Text under a media file's name.
    QString broken(const QString& name) {
        // The extension makes the file pass for media by name, so the failure comes when it is
        // opened. It is rewritten on each call, always with the same text.
        const QString out = path(name);
        QFile f(out);
        if (f.open(QIODevice::WriteOnly)) f.write("this is not a video\n");
        return out;
    }

private:
    // EXPECT and not ASSERT, because a constructor cannot use the returning form.
    PlayoutFiles() { EXPECT_TRUE(dir_.isValid()); }
    void run(const QStringList& args) {
        QProcess ffmpeg;
        // `-nostdin` keeps ffmpeg from waiting for input, and `-y` from asking before it
        // overwrites a file.
        ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
        ffmpeg.waitForFinished(120000);
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    }
    QTemporaryDir dir_;
};

// Handles events on the calling thread while it waits, so results that workers post to that thread
// can arrive. The condition is tested once more after the deadline, so a success at the last
// moment still counts.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

inline MediaItemPtr itemFor(const QString& path) {
    // A video's length is probed here, on the test's thread; a still gets no duration and takes
    // its time from the hold.
    const bool video = MediaItem::isVideoPath(path);
    return std::make_shared<MediaItem>(
        MediaItem::imported(path, video ? std::optional<double>(Hollin::mediaProbeDuration(path)) : std::nullopt));
}

class PlayoutFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The Qt application comes first, and the library path is set before the first call into
        // the core, which needs it to load.
        qtTestApp();
        HollinLibrary::usePath(QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY")));
        ASSERT_TRUE(Hollin::init(320, 180, 30)) << Hollin::audioError().toStdString();
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The path has to be set before the stores load, or they would read from a preference file
        // that is not the test's own.
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
        ASSERT_TRUE(waitFor(settings_.load()));
        ASSERT_TRUE(waitFor(playlists_.load()));
        ASSERT_TRUE(waitFor(media_.load()));
        ASSERT_TRUE(waitFor(bumpers_.load()));
        deckSlot_ = Hollin::sourceCreate(SourceKind::media, "Video file");
        ASSERT_GE(deckSlot_, 0);
        PlayoutHooks hooks;
        // Captures `this` and reads `hasDeck_` when called, so a test can take the deck source
        // away after the set-up.
        hooks.deckSlot = [this]() -> std::optional<int> {
            return hasDeck_ ? std::optional<int>(deckSlot_) : std::nullopt;
        };
        hooks.canvasWidth = [] { return 320; };
        hooks.previewDeckScene = [] {};
        hooks.pushTitle = [] {};
        hooks.applyWakelock = [] {};
        // Notes at each call whether a bumper video is showing. It goes through `playout_`, which
        // is assigned only once the constructor below has returned, so it must not be called from
        // within that constructor.
        hooks.syncOverlayScene = [this] { overlaySyncs_.push_back(playout_->bumperVideo()); };
        hooks.notify = [] {};
        playout_ = std::make_unique<PlayoutControl>(playlists_, media_, settings_, clock_, deck_,
                                                    GraphicsOutput::native(), hooks);
        // The scheduler is handed the playout itself, so it is created after it and must be
        // destroyed before it.
        bumperScheduler_ = std::make_unique<BumperScheduler>(
            bumpers_, clock_, *playout_, BumperScheduler::coreJingle(NativeCore::hollin(), [this] { return live_; }, [] {}), 7);
        QObject::connect(bumperScheduler_.get(), &BumperScheduler::clipStarted,
                         [this](const QString& id, const QString&) { fired_.append(id); });
    }

    void TearDown() override {
        // The order matters: the scheduler goes before the playout it uses, and the deck is
        // stopped and idle before its source is destroyed, so no open is still running on that
        // slot. Events left over are drained last, while the fixture still exists.
        bumperScheduler_.reset();
        playout_.reset();
        deck_.stop();
        deck_.waitUntilIdle();
        Hollin::sourceDestroy(deckSlot_);
        drainEvents();
    }

    PlaylistPtr list() { return playlists_.active(); }
    MediaItemPtr addItem(const QString& path) {
        const MediaItemPtr item = itemFor(path);
        list()->add({item});
        return item;
    }

    // Waits for the answer while events run. No value means there was nothing to report; a text is
    // the message for the operator.
    PlayoutControl::Answer played(const QFuture<PlayoutControl::Answer>& f) {
        EXPECT_TRUE(waitFor(f));
        return f.result();
    }

    // Polls the deck every 50 ms of real time (the clock moves along) until `done`.
    bool pollUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
        QDeadlineTimer deadline(timeoutMs);
        // The condition is tested before the first poll, so a state that already holds is seen
        // before a poll can change it. The 40 ms sleep and up to 10 ms of events keep real time
        // roughly in step with the 50 ms the clock moves.
        while (!done() && !deadline.hasExpired()) {
            playout_->pollDeck();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(40);
            clock_.advance(50);
        }
        return done();
    }

    // Waits (real time, without moving the clock) for a start to finish.
    bool waitUntilCurrent(const MediaItemPtr& item, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        // Item and state already show the new start while its file is still opening, so `busy` has
        // to be clear as well.
        auto started = [&] {
            return playout_->currentItem() == item && playout_->deckState() == DeckState::playing && !playout_->busy();
        };
        while (!started() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return started();
    }

    // Members are destroyed in reverse order: the scheduler and the playout go before the deck,
    // clock and stores they were given, and the preference folder goes last.
    PreferenceFolder dir_;
    AppSettings settings_;
    PlaylistLibrary playlists_;
    MediaLibrary media_;
    BumperLibrary bumpers_;
    ManualClock clock_;
    MediaDeck deck_;
    int deckSlot_ = -1;
    bool hasDeck_ = true;
    bool live_ = false;
    std::unique_ptr<PlayoutControl> playout_;
    std::unique_ptr<BumperScheduler> bumperScheduler_;
    std::vector<bool> overlaySyncs_;
    QStringList fired_;
};
