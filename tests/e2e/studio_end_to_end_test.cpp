// A new operator's first broadcast, from an empty profile to a recording on disk: the start-up
// that main() runs, the first-run pages, the studio; a colour card and a clip in the media deck
// built into a picture-in-picture scene and taken with a dissolve; an RTMPS destination besides
// the local ingest; live with the recording on, a lower third, a verse from the presenter panel,
// the ingest restarting in the middle, the end of the broadcast and the recordings page; then
// live again with a recording, and the desktop's session ending while on air.
// Everything is done through the controls on screen; the pictures are checked on the monitors
// and in the frames of every file written.
#include "operator.h"
#include "pictures.h"
#include "services/store/preference_store.h"
#include "services/streaming/trusted_certificates.h"
#include "support/media_probe.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/shell/app_start.h"
#include "ui/shell/main_window.h"
#include "ui/shell/quit_signals.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using e2e::accessibleNameOf;
using e2e::click;
using e2e::onScreen;
using e2e::pillText;
using e2e::type;
using e2e::waitUntil;

constexpr int kLong = 60000;

QStringList filesUnder(const QString& dir, const QString& pattern) {
    QStringList found;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// Waits for the condition; the test stops here when it does not come true in time.
#define WAIT_FOR(condition, ms) \
    ASSERT_TRUE(waitUntil([&] { return condition; }, ms)) << "waited in vain for: " #condition

// Waits until the monitor shows what the test looks for; when it does not, its last picture is
// kept in the temporary folder for whoever reads the failure.
#define WAIT_FOR_PICTURE(monitor, test, ms)                                                                  \
    do {                                                                                                     \
        if (!waitUntil([&] { return test(monitorPicture(monitor)); }, ms)) {                                 \
            const QString kept = QDir::temp().filePath(QStringLiteral("fennix-e2e-%1.png").arg(monitor));   \
            monitorPicture(monitor).save(kept);                                                              \
            FAIL() << "waited in vain for " #test " on " monitor "; its picture: " << kept.toStdString();    \
        }                                                                                                    \
    } while (false)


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

// Waits until the ingest has received another stretch of the broadcast (about a second or two
// at the studio's bitrate), however fast the machine runs it.
void waitForMoreOnAir(const QString& ingestFile) {
    const qint64 before = QFileInfo(ingestFile).size();
    WAIT_FOR(QFileInfo(ingestFile).size() >= before + 250000, kLong);
}

// The picture a monitor of the studio shows now.
QImage monitorPicture(const char* name) {
    auto* monitor = onScreen<MonitorView>(QString::fromLatin1(name));
    return monitor ? monitor->image() : QImage();
}

// A ten-second moving test picture with a tone, as a camera operator's clip.
QString makeClip(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("procession.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
                                            "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-t", "10",
                                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return QString();
    return path;
}

// The first visible widget under `root` whose name starts with `prefix` and whose accessible name
// is `label`: a row of a list keyed by an id the operator never sees.
QWidget* rowLabelled(QWidget* root, const QString& prefix, const QString& label) {
    if (!root) return nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isVisible() && w->objectName().startsWith(prefix) && w->accessibleName().contains(label)) return w;
    }
    return nullptr;
}

// How many of the frames pass the test.
int framesShowing(const QList<QImage>& frames, bool (*test)(const QImage&)) {
    return int(std::count_if(frames.begin(), frames.end(), [test](const QImage& f) { return test(f); }));
}

TEST(StudioEndToEnd, FirstRunManualConnectionLiveWithRecordingThroughAnIngestRestart) {
    const QString rtmpPort = qEnvironmentVariable("FENNIX_RTMP_PORT");
    const QString recordDir = qEnvironmentVariable("FENNIX_RTMP_RECORD_DIR");
    const QString restart = qEnvironmentVariable("FENNIX_RTMP_RESTART");
    ASSERT_FALSE(rtmpPort.isEmpty()) << "run under scripts/with-nginx-rtmp.sh";

    MainWindow* window = startApplication(*qApp);
    ASSERT_NE(window, nullptr);
    window->resize(1280, 860);

    // First start: the introduction, the welcome page, the local ingest by hand, no PIN for now;
    // then the studio, its engine started.
    const QString notReached =
        e2e::firstStartByHand(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(rtmpPort), QStringLiteral("parish"), kLong);
    ASSERT_TRUE(notReached.isEmpty()) << "waited in vain for " << notReached.toStdString();
    // The core starts after the first frame: running once the programme monitor has a picture.
    WAIT_FOR(!monitorPicture("programme-monitor").isNull(), kLong);

    // The ingest's RTMPS certificate is made by an authority of its own: the operator puts that
    // authority in the studio's certificates folder.
    const QString caFile = qEnvironmentVariable("FENNIX_RTMPS_CA_FILE");
    const QString rtmpsPort = qEnvironmentVariable("FENNIX_RTMPS_PORT");
    ASSERT_FALSE(caFile.isEmpty() || rtmpsPort.isEmpty());
    ASSERT_TRUE(QDir().mkpath(trusted_certificates::folder()));
    ASSERT_TRUE(QFile::copy(caFile, QDir(trusted_certificates::folder()).filePath(QStringLiteral("ingest.pem"))));

    // A colour card, from the sources page.
    click(onScreen(QStringLiteral("strip-sources")));
    WAIT_FOR(onScreen(QStringLiteral("sourcesScreen")) != nullptr, 10000);
    {
        e2e::ScreenSteps steps({{QStringLiteral("addSource:color"), click}});
        click(onScreen(QStringLiteral("addSource")));
        WAIT_FOR(onScreen(QStringLiteral("sourceEditorScreen")) != nullptr, 10000);
    }
    type(onScreen<QLineEdit>(QStringLiteral("name")), QStringLiteral("Altar blue"));
    type(onScreen<QLineEdit>(QStringLiteral("hex")), QStringLiteral("1E88E5"));
    QTest::keyClick(onScreen<QLineEdit>(QStringLiteral("hex")), Qt::Key_Return);
    click(onScreen(QStringLiteral("back")));
    WAIT_FOR(onScreen(QStringLiteral("sourcesScreen")) != nullptr, 10000);
    click(onScreen(QStringLiteral("back")));
    WAIT_FOR(onScreen(QStringLiteral("golive")) != nullptr, 10000);

    // A clip in the media deck, chosen in the file dialog, playing.
    QTemporaryDir clips;
    const QString clip = makeClip(clips.path());
    ASSERT_FALSE(clip.isEmpty());
    {
        e2e::ScreenSteps steps({{QStringLiteral("pick-files"), click},
                                {QStringLiteral("fileNameEdit"), [clip](QWidget* w) { e2e::chooseInFileDialog(w, clip); }}});
        click(onScreen(QStringLiteral("deck-add")));
        WAIT_FOR(steps.done() && onScreen(QStringLiteral("fileNameEdit")) == nullptr, 20000);
    }
    WAIT_FOR(onScreen(QStringLiteral("deck-play")) && onScreen(QStringLiteral("deck-play"))->isEnabled(), 20000);
    if (accessibleNameOf("deck-play") == QStringLiteral("Play")) click(onScreen(QStringLiteral("deck-play")));
    WAIT_FOR(accessibleNameOf("deck-play") == QStringLiteral("Pause"), 20000);

    // A new scene: the colour card with the media deck inset in the bottom-right corner.
    {
        e2e::ScreenSteps steps({{QStringLiteral("promptField"),
                                 [](QWidget* w) { type(qobject_cast<QLineEdit*>(w), QStringLiteral("Procession")); }},
                                {QStringLiteral("promptSave"), click}});
        click(onScreen(QStringLiteral("new-scene")));
        WAIT_FOR(onScreen(QStringLiteral("sceneEditorScreen")) != nullptr, 10000);
    }
    for (const QString& layer : {QStringLiteral("Altar blue"), QStringLiteral("Media deck")}) {
        bool added = false;
        QTimer chooser;
        chooser.setInterval(100);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            QWidget* row = rowLabelled(onScreen(QStringLiteral("choiceSheet")), QStringLiteral("addLayer:"), layer);
            if (!row) return;
            chooser.stop();
            added = true;
            QTimer::singleShot(0, row, [row] { click(row); });
        });
        chooser.start();
        click(onScreen(QStringLiteral("addLayer")));
        WAIT_FOR(added && onScreen(QStringLiteral("choiceSheet")) == nullptr, 10000);
    }
    click(onScreen(QStringLiteral("pip:1")));  // applied at once; the monitors below show it
    click(onScreen(QStringLiteral("back")));
    WAIT_FOR(onScreen(QStringLiteral("golive")) != nullptr, 10000);

    // Prepared on preview by a tap on its tile, then taken with the crossfade (the default).
    QWidget* tile = nullptr;
    WAIT_FOR((tile = rowLabelled(onScreen(QStringLiteral("sceneStrip")), QStringLiteral("scene-"),
                                 QStringLiteral("Procession"))) != nullptr,
             10000);
    click(tile);
    WAIT_FOR_PICTURE("preview-monitor", e2e::showsPictureInPicture, 20000);
    EXPECT_TRUE(accessibleNameOf("take").contains(QStringLiteral("(Fade)"))) << accessibleNameOf("take").toStdString();
    click(onScreen(QStringLiteral("take")));
    WAIT_FOR_PICTURE("programme-monitor", e2e::showsPictureInPicture, 20000);

    // A second destination over RTMPS.
    chooseFromMoreMenu(QStringLiteral("more-destinations"));
    WAIT_FOR(onScreen(QStringLiteral("destinationsScreen")) != nullptr, 10000);
    {
        const QString url = QStringLiteral("rtmps://localhost:%1/live").arg(rtmpsPort);
        e2e::ScreenSteps steps(
            {{QStringLiteral("destination-name"), [](QWidget* w) { type(qobject_cast<QLineEdit*>(w), QStringLiteral("Parish TLS")); }},
             {QStringLiteral("destination-url"), [url](QWidget* w) { type(qobject_cast<QLineEdit*>(w), url); }},
             {QStringLiteral("destination-key"), [](QWidget* w) { type(qobject_cast<QLineEdit*>(w), QStringLiteral("parish-tls")); }},
             {QStringLiteral("destination-save"), click}});
        click(onScreen(QStringLiteral("destination-add")));
        WAIT_FOR(steps.done() && onScreen(QStringLiteral("destinationDialog")) == nullptr, 10000);
    }
    WAIT_FOR(onScreen(QStringLiteral("destination-line")) != nullptr, 10000);
    click(onScreen(QStringLiteral("back")));
    WAIT_FOR(onScreen(QStringLiteral("golive")) != nullptr, 10000);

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
    const QString tlsIngestFile = QDir(recordDir).filePath(QStringLiteral("parish-tls.flv"));
    WAIT_FOR(QFileInfo(ingestFile).size() > 100000, kLong);
    WAIT_FOR(QFileInfo(tlsIngestFile).size() > 100000, kLong);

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
    WAIT_FOR_PICTURE("programme-monitor", e2e::showsLowerThird, 20000);
    waitForMoreOnAir(ingestFile);  // the strap reaches the files
    {
        e2e::ScreenSteps steps({{QStringLiteral("lt-hide"), click}});
        click(onScreen(QStringLiteral("quick-lower-third")));
        WAIT_FOR(steps.done() && onScreen(QStringLiteral("lower-third-dialog")) == nullptr, 10000);
    }
    WAIT_FOR_PICTURE("programme-monitor", !e2e::showsLowerThird, 20000);

    // A verse from the presenter panel's Bible tab, full screen: staged on preview, then taken.
    auto* tabs = onScreen<QTabBar>(QStringLiteral("presenter-tabs"));
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    WAIT_FOR(onScreen<QLineEdit>(QStringLiteral("bible-ref")) != nullptr, 20000);
    click(onScreen(QStringLiteral("bible-display-full")));
    type(onScreen<QLineEdit>(QStringLiteral("bible-ref")), QStringLiteral("John 3:16"));
    click(onScreen(QStringLiteral("bible-go")));
    WAIT_FOR_PICTURE("preview-monitor", e2e::showsVerse, 20000);
    click(onScreen(QStringLiteral("take")));
    WAIT_FOR_PICTURE("programme-monitor", e2e::showsVerse, 20000);
    waitForMoreOnAir(ingestFile);

    // The ingest goes away and comes back; the studio reconnects by itself.
    ASSERT_FALSE(restart.isEmpty());
    QProcess restarting;
    restarting.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), restart});
    ASSERT_TRUE(restarting.waitForFinished(60000));
    ASSERT_EQ(restarting.exitCode(), 0) << restarting.readAllStandardError().toStdString();
    WAIT_FOR(pillText("broadcast-state") != QStringLiteral("ON AIR"), 30000);
    WAIT_FOR(pillText("broadcast-state") == QStringLiteral("ON AIR"), 90000);
    WAIT_FOR(QFileInfo(ingestFile).size() > 100000, kLong);
    WAIT_FOR(QFileInfo(tlsIngestFile).size() > 100000, kLong);
    waitForMoreOnAir(ingestFile);  // the verse is on air after the reconnection too
    waitForMoreOnAir(tlsIngestFile);
    click(onScreen(QStringLiteral("presenter-end")));

    // End of the broadcast, then of the recording.
    {
        e2e::DialogAnswers answers({QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(pillText("broadcast-state") == QStringLiteral("OFF AIR"), kLong);
        EXPECT_GE(answers.pressed(), 1);
    }
    click(onScreen(QStringLiteral("record")));
    WAIT_FOR(accessibleNameOf("record") == QStringLiteral("Record"), kLong);

    // The recordings page lists the file.
    chooseFromMoreMenu(QStringLiteral("more-recordings"));
    WAIT_FOR(onScreen(QStringLiteral("recordings-screen")) != nullptr, 10000);
    QLabel* name = nullptr;
    WAIT_FOR((name = onScreen<QLabel>(QStringLiteral("recording-name"))) != nullptr, 20000);
    QStringList mp4s = filesUnder(QDir::homePath(), QStringLiteral("*.mp4"));
    mp4s.removeAll(clip);
    ASSERT_EQ(mp4s.size(), 1);
    EXPECT_TRUE(name->text().contains(QFileInfo(mp4s.first()).completeBaseName()) ||
                QFileInfo(mp4s.first()).fileName().contains(name->text()))
        << name->text().toStdString() << " vs " << mp4s.first().toStdString();

    // What was recorded here and what the ingest received both play.
    for (const QString& file : {mp4s.first(), ingestFile, tlsIngestFile}) {
        SCOPED_TRACE(file.toStdString());
        const MediaProbe p = probeMedia(file, false, true);
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.codecs.contains(QStringLiteral("h264")));
        EXPECT_TRUE(p.codecs.contains(QStringLiteral("aac")));
        EXPECT_EQ(p.width, 1280);
        EXPECT_EQ(p.height, 720);
        EXPECT_GT(p.seconds, 2.0);
        EXPECT_TRUE(p.firstVideoPacketKey);
        // The verse was on air from before the ingest restarted until the end.
        const QList<QImage> frames = e2e::decodedFrames(file);
        ASSERT_FALSE(frames.isEmpty());
        EXPECT_GT(framesShowing(frames, e2e::showsVerse), 0);
        if (file == mp4s.first()) {
            EXPECT_GT(framesShowing(frames, e2e::showsPictureInPicture), 0);
            EXPECT_GT(framesShowing(frames, e2e::showsLowerThird), 0);
        }
    }

    // Live again with a recording, then the desktop's session ends while on air: the quit every
    // way out takes ends the broadcast and the recording as End broadcast does.
    const QString firstRecording = mp4s.first();
    click(onScreen(QStringLiteral("back")));
    WAIT_FOR(onScreen(QStringLiteral("golive")) != nullptr, 10000);
    click(onScreen(QStringLiteral("record")));
    WAIT_FOR(accessibleNameOf("record") == QStringLiteral("Stop recording"), kLong);
    {
        e2e::DialogAnswers answers({QStringLiteral("golive-anyway"), QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(pillText("broadcast-state") == QStringLiteral("ON AIR"), kLong);
    }
    const auto newRecording = [&] {
        QStringList found = filesUnder(QDir::homePath(), QStringLiteral("*.mp4"));
        found.removeAll(clip);
        found.removeAll(firstRecording);
        return found.size() == 1 ? found.first() : QString();
    };
    // A few whole fragments on disk, and more the writer still holds.
    WAIT_FOR(!newRecording().isEmpty() && QFileInfo(newRecording()).size() > 600000, kLong);
    const QString quitRecording = newRecording();

    // The desktop's session ends: its service manager sends SIGTERM, SIGCONT and at once SIGHUP,
    // one quit that ends as closing the window does.
    watchQuitSignals(*qApp);
    QTimer::singleShot(0, qApp, [] {
        for (const int signal : {SIGTERM, SIGCONT, SIGHUP}) ::kill(::getpid(), signal);
    });
    QTimer::singleShot(kLong, qApp, [] { QCoreApplication::exit(3); });  // a hang only
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit did not end the event loop";

    // The file is finished and plays to its end; the ingest's copy plays.
    for (const QString& file : {quitRecording, ingestFile}) {
        SCOPED_TRACE(file.toStdString());
        const MediaProbe p = probeMedia(file, true, true);
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.codecs.contains(QStringLiteral("h264")));
        EXPECT_TRUE(p.codecs.contains(QStringLiteral("aac")));
        EXPECT_GT(p.videoFrames, 0);
        EXPECT_TRUE(p.firstVideoPacketKey);
    }
    // The history in the settings file: the broadcast ended with the studio, its bytes and its
    // recording kept.
    const QSettings stored(PreferenceStore::instance().filePath(), QSettings::IniFormat);
    const QJsonArray history =
        QJsonDocument::fromJson(stored.value(QStringLiteral("history")).toString().toUtf8()).array();
    ASSERT_GE(history.size(), 2);
    const QJsonObject last = history.first().toObject();
    EXPECT_EQ(last.value("reason").toString(), QStringLiteral("Studio closed"));
    EXPECT_FALSE(last.value("ended").isNull());
    EXPECT_GT(last.value("bytes").toDouble(), 0.0);
    EXPECT_EQ(last.value("recording").toString(), quitRecording);
    EXPECT_EQ(history.at(1).toObject().value("reason").toString(), QStringLiteral("Ended by operator"));
}

}  // namespace
