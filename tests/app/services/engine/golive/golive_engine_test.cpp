// Going live as the screens reach it, through the Engine on the recording stand-in core: the
// pre-flight warnings follow the engine's own state (a phone camera's last picture, the
// microphone mode, the network), and refusals come from the engine's readiness and network.

#include "services/work/work_pools.h"
#include "app/services/engine/engine_fixture.h"
#include "services/engine/go_live_check.h"

#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// Declared after the fixture, so destroyed before it: work the engine left on the thread pool
// (device checks, drawings) finishes while the stand-in core still exists.
struct PoolDrain {
    ~PoolDrain() { work::waitForIdle(); }
};

QStringList codes(const QList<PreflightIssue>& issues) {
    QStringList out;
    for (const PreflightIssue& issue : issues) out << issue.code;
    return out;
}

Channel manual() {
    return Channel::makeManual(QStringLiteral("Mine"), StreamTarget{"rtmp://127.0.0.1:1/live", "key"});
}

}  // namespace

TEST(GoLiveThroughTheEngine, PreflightFollowsAPhoneCameraAndTheEnginesState) {
    EngineFixture f;
    PoolDrain drain;
    ASSERT_TRUE(f.start());
    const SourcePtr phone = f.studio->addSource(SourceType::remoteCamera);
    LayerDef full;
    full.source = phone->id;
    const ScenePtr scene = f.studio->addScene(QStringLiteral("Phone"), {full});
    f.studio->setProgram(scene);
    f.settle();

    EXPECT_EQ(codes(f.engine->preflight(manual())), QStringList{"black"});  // it never sent a picture
    f.engine->markRemoteCameraFrame(phone->id);
    f.clock.advance(4000);
    EXPECT_TRUE(f.engine->preflight(manual()).isEmpty());
    f.clock.advance(2000);
    EXPECT_EQ(codes(f.engine->preflight(manual())), QStringList{"black"});
    f.engine->markRemoteCameraFrame(phone->id);

    f.engine->setMicMode(MicMode::off);
    f.platform->setOnline(false);
    EXPECT_EQ(codes(f.engine->preflight(manual())), (QStringList{"mic", "net"}));
}

TEST(GoLiveThroughTheEngine, RefusedBeforeTheCoreRunsAndWhenTheNetworkIsGone) {
    EngineFixture f;
    PoolDrain drain;
    QFuture<std::optional<QString>> early = f.engine->goLive(manual());
    ASSERT_TRUE(waitFor(early));
    EXPECT_EQ(early.result(), QStringLiteral("Engine not ready"));

    ASSERT_TRUE(f.start());
    f.platform->reachable = false;  // gone, and not announced yet: going live asks again
    QFuture<std::optional<QString>> offline = f.engine->goLive(manual());
    ASSERT_TRUE(waitFor(offline));
    EXPECT_EQ(offline.result(), QString::fromUtf8(go_live_text::kOffline));
    EXPECT_FALSE(f.engine->online());
    EXPECT_FALSE(f.engine->isOnAir());
    EXPECT_FALSE(f.engine->encoderRunning());
    EXPECT_EQ(f.core.countOf(QStringLiteral("encoderStart")), 0);
    EXPECT_TRUE(f.history.entries().isEmpty());
}

TEST(GoLiveThroughTheEngine, AFailedEncoderOrCanvasLeavesNoBroadcastBehind) {
    EngineFixture f;
    PoolDrain drain;
    f.settings.update([](AppSettings& s) { s.hwenc = true; });
    ASSERT_TRUE(f.start());
    const QString marker = QDir(f.platform->appSupportDir()).filePath(QStringLiteral("hw-encoder-probe"));

    const struct {
        const char* name;
        bool canvas;
        QString coreError;
        QString answer;
    } rows[] = {
        {"canvas refused", false, {}, QString::fromUtf8(go_live_text::kResolution)},
        {"encoder refused with its reason", true, QStringLiteral("No H.264 encoder"), QStringLiteral("No H.264 encoder")},
        {"encoder refused silently", true, {}, QString::fromUtf8(go_live_text::kEncoder)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        f.core.videoConfigureAnswer = row.canvas;
        f.core.encoderStartAnswer = false;
        f.core.encoderErrorAnswer = row.coreError;
        QFuture<std::optional<QString>> answer = f.engine->goLive(manual());
        ASSERT_TRUE(waitFor(answer));
        EXPECT_EQ(answer.result(), row.answer);
        EXPECT_EQ(f.engine->state(), BroadcastState::idle);
        EXPECT_FALSE(f.engine->encoderRunning());
        EXPECT_EQ(f.engine->broadcast().worker(), nullptr);
        EXPECT_TRUE(f.history.entries().isEmpty());
        EXPECT_FALSE(QFile::exists(marker));  // removed once the start came back
    }
    // The hardware encoder was asked for, as the settings say.
    EXPECT_TRUE(f.core.callsOf({QStringLiteral("encoderStart")}).last().endsWith(QStringLiteral(" 1")))
        << f.core.callsOf({QStringLiteral("encoderStart")}).join('\n').toStdString();
}
