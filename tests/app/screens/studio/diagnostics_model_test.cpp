// The diagnostics page's texts: the summary, the failure colouring, the copied and exported text.
#include "screens/studio/diagnostics_model.h"

#include <gtest/gtest.h>

using namespace diagnostics_page;

namespace {

// An on-air set of inputs with fractions that make the rounding visible: 29.97 fps reads 30.0,
// 3.04 ms reads 3.0 and a load of 0.425 reads 43%. No audio error is set.
SummaryInputs running() {
    SummaryInputs in;
    in.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    in.coreVersion = QStringLiteral("2.4.1");
    in.canvasW = 1920;
    in.canvasH = 1080;
    in.canvasFps = 30;
    in.encoderName = QStringLiteral("libx264");
    in.outputFps = 29.97;
    in.compositorMs = 3.04;
    in.encoderLoad = 0.425;
    in.framesDropped = 2;
    in.state = BroadcastState::live;
    in.bitrate = 4480;
    in.backlogMs = 120;
    in.queued = 3;
    in.hasMicrophone = true;
    in.captureDeviceName = QStringLiteral("USB mic");
    return in;
}

}  // namespace

// The whole text is compared, so line order, separators and decimals are all fixed here. With no
// audio error the last line still ends in its separator and a space.
TEST(DiagnosticsSummary, FiveLinesExactly) {
    EXPECT_EQ(summary(running()), QStringLiteral("Quillon · linux Debian GNU/Linux 12 (bookworm)\n"
                                                 "core 2.4.1 · canvas 1920x1080@30 · encoder libx264\n"
                                                 "fps 30.0 · compositor 3.0 ms per frame drawn · encoder load 43% · dropped 2\n"
                                                 "stream live · 4480 kbps · backlog 120 ms · queued 3\n"
                                                 "audio mic ok · USB mic · "));
}

// Fields left at their defaults must still give five lines: the empty encoder name becomes a dash,
// the numbers read zero and the state reads idle. The empty device name keeps its place, which
// leaves two separators with nothing between them.
TEST(DiagnosticsSummary, BeforeTheCoreIsReady) {
    SummaryInputs in;
    in.osVersion = QStringLiteral("Debian");
    in.coreVersion = QStringLiteral("2.4.1");
    in.canvasW = 1280;
    in.canvasH = 720;
    in.canvasFps = 30;
    in.audioError = QStringLiteral("no input device");
    EXPECT_EQ(summary(in), QStringLiteral("Quillon · linux Debian\n"
                                          "core 2.4.1 · canvas 1280x720@30 · encoder —\n"
                                          "fps 0.0 · compositor 0.0 ms per frame drawn · encoder load 0% · dropped 0\n"
                                          "stream idle · 0 kbps · backlog 0 ms · queued 0\n"
                                          "audio no mic ·  · no input device"));
}

// "failover" counts because it contains "fail", and "terrorism" because it contains "error".
// Matching whole words or ignoring case would change the answer for several of these rows.
TEST(DiagnosticsLog, FailureColouringIsACaseSensitiveSubstringTest) {
    struct Case {
        const char* line;
        bool danger;
    } cases[] = {
        {"10:00:00.000  main: connect failed", true},
        {"10:00:00.000  Failed to open", false},          // capital F only
        {"10:00:00.000  ERROR in caps", false},
        {"10:00:00.000  audio: error -3", true},
        {"10:00:00.000  recording failover", true},      // part of a longer word still counts
        {"10:00:00.000  terrorism documentary", true},
        {"10:00:00.000  live", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isFailureLine(QString::fromUtf8(c.line)), c.danger) << c.line;
}

TEST(DiagnosticsLog, CopyAndExportTexts) {
    const QString sum = QStringLiteral("line1\nline2");
    // With no log lines the blank line after the summary stays, so the text ends in two line
    // breaks. With lines, they are joined by single breaks and none follows the last.
    EXPECT_EQ(copyText(sum, {}), QStringLiteral("line1\nline2\n\n"));
    // Oldest first, as stored (the page shows them the other way round); no "app" line.
    EXPECT_EQ(copyText(sum, {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("line1\nline2\n\na\nb"));
    // Version and build are joined by a plus sign: 1.4.0 and 57 give "app 1.4.0+57".
    EXPECT_EQ(exportHeader(sum, QStringLiteral("1.4.0"), QStringLiteral("57")),
              QStringLiteral("line1\nline2\napp 1.4.0+57"));
}

// The key arrives inside a log line, so copyText itself has to take it out. The test leaves open
// what stands in its place, but the rest of the line, here "refused", must survive.
TEST(DiagnosticsLog, CopiedTextCarriesNoStreamKey) {
    const QString copied = copyText(QStringLiteral("summary"),
                                    {QStringLiteral("10:00:00.000  main: rtmp://live.example.com/app/sk_live_12345678 refused")});
    EXPECT_FALSE(copied.contains(QStringLiteral("sk_live_12345678"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("refused")));
}
