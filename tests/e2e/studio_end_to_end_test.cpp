// A new operator's first broadcast, from an empty profile to a recording on disk: the start-up
// that main() runs, the first-run pages, the studio, going live to a local ingest (with the
// recording on), the ingest restarting in the middle, the end of the broadcast and the
// recordings page. Everything is done through the controls on screen.
#include "operator.h"
#include "ui/kit/pill.h"
#include "ui/shell/app_start.h"
#include "ui/shell/main_window.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using e2e::click;
using e2e::onScreen;
using e2e::type;
using e2e::waitUntil;

constexpr int kLong = 60000;

// Streams, key-frame order and size of a file, as ffprobe reads it.
struct Probe {
    bool ok = false;
    QStringList codecs;
    int width = 0;
    int height = 0;
    double seconds = 0.0;
    bool firstVideoPacketKey = false;
};

Probe probe(const QString& path) {
    Probe out;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-of", "json", "-show_streams", "-show_format", path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) return out;
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue& value : root.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        out.codecs << stream.value("codec_name").toString();
        if (stream.value("codec_type").toString() == "video") {
            out.width = stream.value("width").toInt();
            out.height = stream.value("height").toInt();
        }
    }
    out.seconds = root.value("format").toObject().value("duration").toString().toDouble();

    QProcess packets;
    packets.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                              "-read_intervals", "%+#1", "-of", "csv=p=0", path});
    if (!packets.waitForFinished(60000) || packets.exitCode() != 0) return out;
    out.firstVideoPacketKey = packets.readAllStandardOutput().trimmed().startsWith('K');
    out.ok = true;
    return out;
}

QStringList filesUnder(const QString& dir, const QString& pattern) {
    QStringList found;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// Waits for the condition; the test stops here when it does not come true in time.
#define WAIT_FOR(condition, ms) \
    ASSERT_TRUE(waitUntil([&] { return condition; }, ms)) << "waited in vain for: " #condition

QString accessibleNameOf(const char* name) {
    auto* widget = onScreen<QWidget>(QString::fromLatin1(name));
    return widget ? widget->accessibleName() : QString();
}

QString pillText(const char* name) {
    auto* pill = onScreen<Pill>(QString::fromLatin1(name));
    return pill ? pill->text() : QString();
}

// The more menu's entry of that name, chosen as the operator does.
void chooseFromMoreMenu(const QString& entry) {
    click(onScreen<QWidget>(QStringLiteral("more")));
    QMenu* menu = nullptr;
    WAIT_FOR((menu = onScreen<QMenu>(QStringLiteral("more-menu"))) != nullptr, 5000);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == entry) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    ADD_FAILURE() << "no entry " << entry.toStdString() << " in the more menu";
    menu->close();
}

TEST(StudioEndToEnd, FirstRunManualConnectionLiveWithRecordingThroughAnIngestRestart) {
    const QString rtmpPort = qEnvironmentVariable("FENNIX_RTMP_PORT");
    const QString recordDir = qEnvironmentVariable("FENNIX_RTMP_RECORD_DIR");
    const QString restart = qEnvironmentVariable("FENNIX_RTMP_RESTART");
    ASSERT_FALSE(rtmpPort.isEmpty()) << "run under scripts/with-nginx-rtmp.sh";

    MainWindow* window = startApplication(*qApp);
    ASSERT_NE(window, nullptr);
    window->resize(1280, 860);

    // First start: the introduction, then the welcome page.
    WAIT_FOR(onScreen(QStringLiteral("intro-skip")) != nullptr, kLong);
    click(onScreen(QStringLiteral("intro-skip")));
    WAIT_FOR(onScreen(QStringLiteral("welcome-manual")) != nullptr, 10000);
    click(onScreen(QStringLiteral("welcome-manual")));

    // The local ingest by hand.
    WAIT_FOR(onScreen<QLineEdit>(QStringLiteral("manual-url")) != nullptr, 10000);
    type(onScreen<QLineEdit>(QStringLiteral("manual-name")), QStringLiteral("Local ingest"));
    type(onScreen<QLineEdit>(QStringLiteral("manual-url")), QStringLiteral("rtmp://127.0.0.1:%1/live").arg(rtmpPort));
    type(onScreen<QLineEdit>(QStringLiteral("manual-key")), QStringLiteral("parish"));
    click(onScreen(QStringLiteral("manual-save")));

    // No PIN for now.
    WAIT_FOR(onScreen(QStringLiteral("lock-skip")) != nullptr, 10000);
    click(onScreen(QStringLiteral("lock-skip")));

    // The studio, its engine started.
    WAIT_FOR(onScreen(QStringLiteral("golive")) != nullptr, kLong);
    WAIT_FOR(pillText("broadcast-state") == QStringLiteral("OFF AIR"), kLong);
    QTest::qWait(3000);  // the core starts after the first frame

    // Recording on, then live; the pre-flight's warnings (no microphone level yet and so on)
    // are accepted as an operator in a hurry does.
    click(onScreen(QStringLiteral("record")));
    WAIT_FOR(accessibleNameOf("record") == QStringLiteral("Stop recording"), kLong);
    {
        e2e::DialogAnswers answers({QStringLiteral("golive-anyway"), QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(pillText("broadcast-state") == QStringLiteral("ON AIR"), kLong);
    }
    EXPECT_TRUE(onScreen(QStringLiteral("on-air-pill")) != nullptr);
    const QString ingestFile = QDir(recordDir).filePath(QStringLiteral("parish.flv"));
    WAIT_FOR(QFileInfo(ingestFile).size() > 100000, kLong);

    // A lower third, typed into the studio's quick dialog while on air.
    bool lowerThirdShown = false;
    QTimer lowerThird;
    lowerThird.setInterval(100);
    QObject::connect(&lowerThird, &QTimer::timeout, [&] {
        auto* title = onScreen<QLineEdit>(QStringLiteral("lt-title"));
        if (!title) return;
        lowerThird.stop();
        type(title, QStringLiteral("Morning worship"));
        type(onScreen<QLineEdit>(QStringLiteral("lt-subtitle")), QStringLiteral("St Mary's, live"));
        click(onScreen(QStringLiteral("lt-show")));
        lowerThirdShown = true;
    });
    lowerThird.start();
    click(onScreen(QStringLiteral("quick-lower-third")));
    WAIT_FOR(lowerThirdShown && onScreen(QStringLiteral("lower-third-dialog")) == nullptr, 10000);

    // The ingest goes away and comes back; the studio reconnects by itself.
    ASSERT_FALSE(restart.isEmpty());
    QProcess restarting;
    restarting.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), restart});
    ASSERT_TRUE(restarting.waitForFinished(60000));
    ASSERT_EQ(restarting.exitCode(), 0) << restarting.readAllStandardError().toStdString();
    WAIT_FOR(pillText("broadcast-state") != QStringLiteral("ON AIR"), 30000);
    WAIT_FOR(pillText("broadcast-state") == QStringLiteral("ON AIR"), 90000);
    WAIT_FOR(QFileInfo(ingestFile).size() > 100000, kLong);
    QTest::qWait(4000);

    // End of the broadcast, then of the recording.
    {
        e2e::DialogAnswers answers({QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(pillText("broadcast-state") == QStringLiteral("OFF AIR"), kLong);
        EXPECT_GE(answers.pressed(), 1);
    }
    click(onScreen(QStringLiteral("record")));
    QTest::qWait(3000);

    // The recordings page lists the file.
    chooseFromMoreMenu(QStringLiteral("more-recordings"));
    WAIT_FOR(onScreen(QStringLiteral("recordings-screen")) != nullptr, 10000);
    QLabel* name = nullptr;
    WAIT_FOR((name = onScreen<QLabel>(QStringLiteral("recording-name"))) != nullptr, 20000);
    const QStringList mp4s = filesUnder(QDir::homePath(), QStringLiteral("*.mp4"));
    ASSERT_EQ(mp4s.size(), 1);
    EXPECT_TRUE(name->text().contains(QFileInfo(mp4s.first()).completeBaseName()) ||
                QFileInfo(mp4s.first()).fileName().contains(name->text()))
        << name->text().toStdString() << " vs " << mp4s.first().toStdString();

    // What was recorded here and what the ingest received both play.
    for (const QString& file : {mp4s.first(), ingestFile}) {
        SCOPED_TRACE(file.toStdString());
        const Probe p = probe(file);
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.codecs.contains(QStringLiteral("h264")));
        EXPECT_TRUE(p.codecs.contains(QStringLiteral("aac")));
        EXPECT_EQ(p.width, 1280);
        EXPECT_EQ(p.height, 720);
        EXPECT_GT(p.seconds, 2.0);
        EXPECT_TRUE(p.firstVideoPacketKey);
    }
}

}  // namespace
