/*
 * Checks the studio's small layout, label and monitor rules by calling free functions with plain
 * values and comparing what they return. No window or engine is made and the tests share no state,
 * so they can run in any order. Where a rule has a limit or a fallback, a table of cases holds
 * values on both sides of it. The expected texts are the English ones.
 */
#include "screens/studio/studio_rules.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace studio;

// The limit is inclusive: 1099 is still narrow and 1100 is wide.
TEST(StudioRules, TheWideLayoutStartsAt1100) {
    struct Case {
        int width;
        bool wide;
    };
    for (const Case& c : {Case{0, false}, Case{1099, false}, Case{1100, true}, Case{1920, true}}) {
        EXPECT_EQ(useWideLayout(c.width), c.wide) << c.width;
    }
}

// Transition 0 has no suffix, and numbers outside the known range, such as 5 and -1, fall back to
// none as well.
TEST(StudioRules, TakeSuffixNamesTheTransition) {
    struct Case {
        int transition;
        const char* suffix;
    };
    for (const Case& c : {Case{0, ""}, Case{1, " (Fade)"}, Case{2, " (Through black)"}, Case{3, " (Wipe)"},
                          Case{4, " (Slide)"}, Case{5, ""}, Case{-1, ""}}) {
        EXPECT_EQ(takeSuffix(c.transition), QString::fromUtf8(c.suffix)) << c.transition;
    }
}

// Either side being zero or negative gives 16:9. Dividing without that check would give infinity
// for 1280x0 and not-a-number for 0x0.
TEST(StudioRules, CanvasAspectFallsBackTo16By9WhileTheCanvasIsUnknown) {
    const double wide = 16.0 / 9.0;
    struct Case {
        int w;
        int h;
        double aspect;
    };
    for (const Case& c : {Case{1280, 720, wide}, Case{1080, 1920, 1080.0 / 1920.0}, Case{0, 0, wide}, Case{1280, 0, wide},
                          Case{0, 720, wide}, Case{-1280, 720, wide}}) {
        const double got = canvasAspect(c.w, c.h);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_DOUBLE_EQ(got, c.aspect) << c.w << "x" << c.h;
    }
}

// Only the monitor's own word is put in capitals; the scene name stays as typed. A null name
// leaves out the separator too.
TEST(StudioRules, MonitorLabelsAreCapitalisedWithTheSceneName) {
    const QString name = QStringLiteral("Camera wide");
    EXPECT_EQ(monitorLabel(QStringLiteral("Live"), &name), QStringLiteral("LIVE \u00b7 Camera wide"));
    EXPECT_EQ(monitorLabel(QStringLiteral("Preview"), nullptr), QStringLiteral("PREVIEW"));
}

// The scheme, port and path are dropped from the address.
TEST(StudioRules, AppBarSubtitleIsTheHostForTheManualChannelAndTheRoleOtherwise) {
    const Channel manual = Channel::makeManual(QStringLiteral("My server"),
                                               {QStringLiteral("rtmps://ingest.example.org:443/live"), QStringLiteral("k")});
    EXPECT_EQ(channelSubtitle(manual), QStringLiteral("ingest.example.org"));
    Channel panel;
    panel.name = QStringLiteral("Radio");
    panel.role = QStringLiteral("owner");
    EXPECT_EQ(channelSubtitle(panel), QStringLiteral("Owner"));
}

TEST(StudioRules, TheMoreMenuListsTheFivePagesThenThePhoneSender) {
    const QList<MoreEntry> entries = moreMenuEntries();
    // Fatal, because the loop below indexes labels by the entries' count and would run past its
    // end.
    ASSERT_EQ(entries.size(), 6);
    const QStringList labels = {QStringLiteral("Recordings"), QStringLiteral("Broadcast history"),
                                QStringLiteral("Multistream destinations"), QStringLiteral("Bumpers & idents"),
                                QStringLiteral("Settings"), QStringLiteral("Send this camera to another computer")};
    for (int i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].english, labels[i]);
    EXPECT_EQ(entries.last().page, MorePage::phoneSender);
}

TEST(StudioRules, MonitorParameters) {
    // Off air the border colour passed in is ignored and left unset.
    const MonitorParams idle = programmeMonitorParams(1.5, QStringLiteral("LIVE"), false, false, 0xFFFF0000);
    EXPECT_EQ(idle.kind, 0);
    EXPECT_EQ(idle.slot, -1);
    EXPECT_EQ(idle.fps, 20);
    EXPECT_EQ(idle.maxWidth, 800);
    EXPECT_DOUBLE_EQ(idle.aspect, 1.5);
    EXPECT_FALSE(idle.guides);
    EXPECT_FALSE(idle.borderColor) << "off air the programme has the line colour";
    const MonitorParams live = programmeMonitorParams(1.5, QStringLiteral("LIVE"), true, true, 0xFFFF0000);
    EXPECT_TRUE(live.guides);
    EXPECT_EQ(live.borderColor, QRgb(0xFFFF0000));

    const MonitorParams preview = previewMonitorParams(16.0 / 9.0, QStringLiteral("PREVIEW"), 0xFF00FF00);
    EXPECT_EQ(preview.kind, 1);
    EXPECT_EQ(preview.fps, 10);
    EXPECT_EQ(preview.maxWidth, 480);
    EXPECT_FALSE(preview.guides);
    EXPECT_EQ(preview.borderColor, QRgb(0xFF00FF00));
}
