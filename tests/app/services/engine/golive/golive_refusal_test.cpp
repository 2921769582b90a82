// Going live is refused in order, and a refusal leaves nothing behind: no canvas change, no
// encoder, no worker, no history entry, no panel report.

#include "services/account/session.h"
#include "services/engine/broadcast_control.h"
#include "services/store/diagnostics.h"
#include "support/recording_core.h"
#include "services/engine/go_live_check.h"
#include "services/store/preference_store.h"
#include "services/store/save_failures.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "support/manual_clock.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"
#include "support/unwritable_folder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GoLiveRefusals : public ::testing::Test {
protected:
    GoLiveRefusals() {
        qtTestApp();
        PreferenceStore::usePath(dir.filePath("prefs.ini"));
        hooks.ready = [this] { return ready; };
        hooks.audioError = [this] { return audioError; };
        hooks.online = [this] { return online; };
        hooks.refreshOnline = [this] {
            ++networkChecks;
            return QtFuture::makeReadyFuture(online);
        };
        hooks.canvasChanged = [this](int, int, int) {
            ++canvasChanges;
            return QtFuture::makeReadyFuture();
        };
    }

    std::optional<QString> goLive(const Channel& channel) {
        BroadcastControl control(settings, studio, history, session, clock, core, diagnostics, status, hooks);
        QFuture<std::optional<QString>> answer = control.goLive(channel);
        EXPECT_TRUE(waitFor(answer));
        EXPECT_EQ(control.state(), BroadcastState::idle);
        EXPECT_FALSE(control.status().encoderRunning);
        EXPECT_EQ(control.worker(), nullptr);
        return answer.result();
    }

    PreferenceFolder dir;
    ManualClock clock;
    AppSettings settings;
    BroadcastHistory history;
    SecureStore secure{std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>())};
    StudioLibrary studio{&secure};
    Session session{&secure};
    RecordingCore core;
    Diagnostics diagnostics;
    BroadcastStatus status;
    BroadcastControl::Hooks hooks;
    bool ready = true;
    QString audioError;
    bool online = true;
    int networkChecks = 0;
    int canvasChanges = 0;
};

Channel channelWith(const QString& url, const QString& key) {
    return Channel::makeManual(QStringLiteral("Mine"), StreamTarget{url, key});
}

}  // namespace

TEST_F(GoLiveRefusals, EachCheckAnswersItsTextAndNothingStarts) {
    const Channel good = channelWith("rtmp://127.0.0.1:1/live", "k");

    ready = false;
    EXPECT_EQ(goLive(good), QStringLiteral("Engine not ready"));
    audioError = QStringLiteral("No playback device");
    EXPECT_EQ(goLive(good), audioError);
    ready = true;
    EXPECT_EQ(goLive(channelWith("rtmp://h/live", " \n")), QString::fromUtf8(go_live_text::kNoKey));
    EXPECT_EQ(goLive(channelWith("srt://h:9000", "k")), QString::fromUtf8(go_live_text::kProto));
    EXPECT_EQ(networkChecks, 0);  // the network is asked only once the channel is fine

    online = false;
    EXPECT_EQ(goLive(good), QString::fromUtf8(go_live_text::kOffline));
    EXPECT_EQ(networkChecks, 1);

    EXPECT_EQ(canvasChanges, 0);
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_TRUE(core.calls().isEmpty()) << core.calls().join(", ").toStdString();
}

TEST_F(GoLiveRefusals, NothingToStopWhenIdle) {
    BroadcastControl control(settings, studio, history, session, clock, core, diagnostics, status, hooks);
    EXPECT_TRUE(waitFor(control.stopRecording()));
    EXPECT_TRUE(waitFor(control.endBroadcast()));
    EXPECT_EQ(control.state(), BroadcastState::idle);
    EXPECT_FALSE(control.status().recording);
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_EQ(control.streamSeconds(), 0);
    EXPECT_EQ(control.backlogMs(), 0);
}

TEST_F(GoLiveRefusals, ARecordingsFolderThatCannotBeWrittenRefusesTheRecordingAtOnce) {
    const QString documents = dir.filePath(QStringLiteral("documents"));
    const QString folder = documents + QStringLiteral("/Quillon/Recordings");
    hooks.documentsFolder = [documents] { return documents; };
    UnwritableFolder unwritable(folder);
    if (unwritable.unavailable()) GTEST_SKIP() << unwritable.why().toStdString();
    ASSERT_TRUE(unwritable.holds()) << unwritable.why().toStdString();
    const QString reason = saveFailureReason(unwritable.refusal());

    BroadcastControl control(settings, studio, history, session, clock, core, diagnostics, status, hooks);
    int started = 0;
    QObject::connect(&control, &BroadcastControl::recordingStarted, [&started] { ++started; });
    QList<RecordFailure> failures;
    QObject::connect(&control, &BroadcastControl::recordingFailed,
                     [&failures](const RecordFailure& failure) { failures.append(failure); });
    QFuture<std::optional<QString>> answer = control.startRecording();
    ASSERT_TRUE(answer.isFinished()) << "answered before the encoder starts";
    EXPECT_EQ(answer.result(), QStringLiteral("The recording could not start: ") + reason);
    // Told as a recording failure too, whoever asked: the studio's standing notice hears of it.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures[0].started);
    EXPECT_EQ(failures[0].path, folder);
    EXPECT_EQ(failures[0].reason, reason);
    EXPECT_FALSE(control.status().recording);
    EXPECT_FALSE(control.status().encoderRunning);
    EXPECT_EQ(control.worker(), nullptr);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(core.calls().isEmpty()) << core.calls().join(", ").toStdString();
    EXPECT_EQ(diagnostics.lines().filter(QStringLiteral("engine: no recording: cannot write to %1 (%2)")
                                             .arg(folder, reason)).size(), 1)
        << diagnostics.lines().join('\n').toStdString();
}
