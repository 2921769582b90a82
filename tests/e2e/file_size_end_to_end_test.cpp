// A file-size limit reached while the studio records on air: the recording stops at its last
// whole fragment with the standing notice that says why, and the broadcast goes on. The start-up
// is main()'s, signal included; the limit is the process's own (`ulimit -f`), lowered just before
// the operator presses Record.
#include "operator.h"
#include "services/streaming/mp4_writer.h"
#include "ui/shell/app_start.h"
#include "ui/shell/main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

using e2e::accessibleNameOf;
using e2e::click;
using e2e::onScreen;
using e2e::pillText;
using e2e::waitUntil;

constexpr int kLong = 60000;
constexpr rlim_t kLimitBytes = 200 * 1024;

#define WAIT_FOR(condition, ms) \
    ASSERT_TRUE(waitUntil([&] { return condition; }, ms)) << "waited in vain for: " #condition

QString standingNotice() {
    auto* text = onScreen<QLabel>(QStringLiteral("standingNoticeText"));
    return text ? text->text() : QString();
}

// What FFmpeg reports while decoding the whole file; empty when it plays to its end cleanly.
QString decodeErrors(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(120000)) return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromLocal8Bit(ffmpeg.readAllStandardError());
    return ffmpeg.exitCode() == 0 ? errors : QStringLiteral("exit %1: %2").arg(ffmpeg.exitCode()).arg(errors);
}

TEST(FileSizeEndToEnd, ALimitReachedWhileRecordingOnAirStopsTheRecordingNotTheBroadcast) {
    const QString rtmpPort = qEnvironmentVariable("FENNIX_RTMP_PORT");
    const QString recordDir = qEnvironmentVariable("FENNIX_RTMP_RECORD_DIR");
    ASSERT_FALSE(rtmpPort.isEmpty()) << "run under scripts/with-nginx-rtmp.sh";

    MainWindow* window = startApplication(*qApp);
    ASSERT_NE(window, nullptr);
    window->resize(1280, 860);
    const QString notReached =
        e2e::firstStartByHand(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(rtmpPort), QStringLiteral("chapel"), kLong);
    ASSERT_TRUE(notReached.isEmpty()) << "waited in vain for " << notReached.toStdString();

    // On air, the pre-flight's warnings accepted.
    {
        e2e::DialogAnswers answers({QStringLiteral("golive-anyway"), QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(pillText("broadcast-state") == QStringLiteral("ON AIR"), kLong);
    }
    const QString ingestFile = QDir(recordDir).filePath(QStringLiteral("chapel.flv"));
    WAIT_FOR(QFileInfo(ingestFile).size() > 100000, kLong);

    // The limit, then Record: the file reaches the limit within seconds.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit before = limit;
    limit.rlim_cur = kLimitBytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    click(onScreen(QStringLiteral("record")));
    WAIT_FOR(standingNotice().startsWith(QStringLiteral("The recording stopped: the file is too large.")), kLong)
        << standingNotice().toStdString();
    WAIT_FOR(accessibleNameOf("record") == QStringLiteral("Record"), kLong);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);

    // The broadcast went on: still on air, and the ingest keeps receiving it.
    EXPECT_EQ(pillText("broadcast-state"), QStringLiteral("ON AIR"));
    const qint64 received = QFileInfo(ingestFile).size();
    WAIT_FOR(QFileInfo(ingestFile).size() >= received + 250000, kLong);
    EXPECT_EQ(pillText("broadcast-state"), QStringLiteral("ON AIR"));

    // What was recorded is within the limit and plays to its end without an error.
    const QFileInfoList files = QDir(Mp4Writer::recordingsDir()).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(files.first().size(), 0);
    EXPECT_LE(files.first().size(), qint64(kLimitBytes));
    EXPECT_TRUE(standingNotice().contains(files.first().absoluteFilePath())) << standingNotice().toStdString();
    EXPECT_EQ(decodeErrors(files.first().absoluteFilePath()), QString());

    {
        e2e::DialogAnswers answers({QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(pillText("broadcast-state") == QStringLiteral("OFF AIR"), kLong);
    }
}

}  // namespace
