/*
 * Checks the in-memory diagnostic log through its public calls: the form of a line, the 2000-line
 * cap, change notifications, masking of stream keys, and export to a text file. The fixture gives
 * each test its own log and a counter raised by the log's change signal, so a test can compare
 * what was stored with how often listeners were told. The last test uses the process-wide log
 * instead, which keeps its lines between tests.
 */
#include "services/store/diagnostics.h"

#include "support/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        // With no receiver object the lambda runs directly inside the emit, so the counter is
        // current as soon as a log call returns, without an event loop.
        QObject::connect(&log_, &Diagnostics::changed, [this] { ++notified_; });
    }
    Diagnostics log_;
    int notified_ = 0;
};

TEST_F(DiagnosticsTest, LinesAreStampedWithTheLocalTime) {
    log_.log("engine: started");
    ASSERT_EQ(log_.lines().size(), 1);
    // The anchors make this the whole line: a stamp down to milliseconds, two spaces, then the
    // text unchanged.
    static const QRegularExpression line(R"(^\d\d:\d\d:\d\d\.\d\d\d  engine: started$)");
    EXPECT_TRUE(line.match(log_.lines()[0]).hasMatch()) << log_.lines()[0].toStdString();
    EXPECT_EQ(notified_, 1);
}

TEST_F(DiagnosticsTest, KeepsTheNewest2000Lines) {
    for (int i = 1; i <= 2001; ++i) log_.log(QString("line %1").arg(i));
    const QStringList lines = log_.lines();
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_TRUE(lines.first().endsWith("  line 2"));
    EXPECT_TRUE(lines.last().endsWith("  line 2001"));
    EXPECT_EQ(notified_, 2001);
}

TEST_F(DiagnosticsTest, NativeLinesArriveTogetherAndNotifyOnce) {
    for (int i = 0; i < 2000; ++i) log_.log(QString("old %1").arg(i));
    // Filling the log has already raised the counter to 2000.
    notified_ = 0;
    QStringList native;
    for (int i = 0; i < 300; ++i) native.append(QString("native %1").arg(i));
    log_.addNative(native);
    EXPECT_EQ(notified_, 1);
    const QStringList lines = log_.lines();
    ASSERT_EQ(lines.size(), 2000);
    // 2000 old lines plus 300 native ones is 300 too many, so "old 0" to "old 299" are dropped.
    EXPECT_TRUE(lines.first().endsWith("  old 300"));
    EXPECT_TRUE(lines.last().endsWith("  core: native 299"));
    static const QRegularExpression line(R"(^\d\d:\d\d:\d\d\.\d\d\d  core: native 0$)");
    // The 300 native lines fill the end of the list, so the first sits at 2000 - 300 = 1700.
    EXPECT_TRUE(line.match(lines[1700]).hasMatch()) << lines[1700].toStdString();

    // An empty batch changes nothing and must not notify.
    log_.addNative({});
    EXPECT_EQ(notified_, 1);
}

TEST_F(DiagnosticsTest, ClearEmptiesAndNotifies) {
    log_.log("a");
    log_.clear();
    EXPECT_TRUE(log_.lines().isEmpty());
    EXPECT_EQ(notified_, 2);
}

TEST_F(DiagnosticsTest, KeysNeverReachTheLog) {
    // Only this text is registered as a secret; the keys in the two URLs below must be masked by
    // their place in the address.
    log_.addSecret("s3cr3t-key-77");
    log_.log("youtube: connecting to rtmp://a.rtmp.youtube.com/live2/abcd-efgh-ijkl");
    log_.log("custom: peer refused s3cr3t-key-77");
    log_.addNative({"publish rtmps://live.example.com:443/app/k3y?x=1"});
    for (const QString& line : log_.lines()) {
        EXPECT_FALSE(line.contains("abcd-efgh")) << line.toStdString();
        EXPECT_FALSE(line.contains("s3cr3t")) << line.toStdString();
        EXPECT_FALSE(line.contains("k3y")) << line.toStdString();
    }
    EXPECT_TRUE(log_.lines()[0].contains("rtmp://a.rtmp.youtube.com/live2/***"));
}

TEST_F(DiagnosticsTest, ExportWritesHeaderAndLinesForTheUserAlone) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("exports/nested");  // created when missing
    log_.log("first");
    log_.log("second");
    // Taken before the export, so the milliseconds in the file name cannot be smaller.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const DiagnosticsExport result = log_.exportLog("Quillon · windows\napp 1.0+1", folder);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();

    const QFileInfo info(result.path);
    EXPECT_EQ(info.absolutePath(), QDir(folder).absolutePath());
    static const QRegularExpression name(R"(^fennix-log-(\d+)\.txt$)");
    const auto match = name.match(info.fileName());
    ASSERT_TRUE(match.hasMatch()) << info.fileName().toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions());

    QFile file(result.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = log_.lines();
    EXPECT_EQ(text, "Quillon · windows\napp 1.0+1\n\n" + lines.join('\n') + "\n");
    EXPECT_EQ(Diagnostics::exportFileName(1700000000123), "fennix-log-1700000000123.txt");
}

TEST_F(DiagnosticsTest, ExportOfAnEmptyLogIsTheHeaderAndThreeLineFeeds) {
    QTemporaryDir dir;
    const DiagnosticsExport result = log_.exportLog("H", dir.path());
    ASSERT_TRUE(result.ok());
    QFile file(result.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two line feeds follow the header, the joined lines are empty, and one more ends the file.
    EXPECT_EQ(file.readAll(), QByteArray("H\n\n\n"));
}

TEST_F(DiagnosticsTest, ExportFailureIsReported) {
    QTemporaryDir dir;
    // A regular file holds the folder's path, so the folder cannot be created.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const DiagnosticsExport result = log_.exportLog("H", dir.filePath("not-a-folder"));
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(DiagnosticsInstanceTest, DlogWritesToTheProcessWideLog) {
    qtTestApp();
    // Other tests may have written here, so only the growth is compared; it shows only while the
    // log is below its cap.
    const qsizetype before = Diagnostics::instance().lines().size();
    dlog("engine: hello");
    EXPECT_EQ(Diagnostics::instance().lines().size(), before + 1);
    EXPECT_TRUE(Diagnostics::instance().lines().last().endsWith("  engine: hello"));
}

}  // namespace
