/*
 * Checks the rules that turn the state of a broadcast into what the on-air card and its dialogs
 * say: the state pill, the main button, the statistics, the notices, the preflight choices and the
 * text shown before ending. Each test fills an inputs value, calls a rule and compares the
 * returned texts, tones and flags, with no widget involved. The statistics are looked up by key,
 * while their full key list is compared in order. Texts are expected in English, so a test that
 * switches the shared locale has to switch it back.
 */
#include "screens/studio/on_air_rules.h"
#include "ui/text/app_locale.h"

#include <gtest/gtest.h>

using namespace studio;

namespace {

// The id and the name get the same string, so a notice that says "B" does not show which of the
// two was used. An empty error means the destination has reported none.
DestinationStatus destination(const QString& name, const QString& state, const QString& error = {}) {
    DestinationStatus s;
    s.id = name;
    s.name = name;
    s.state = state;
    s.error = error;
    return s;
}

// The key is filled in, so the missing-key texts stay away unless a test clears it.
Channel manualChannel(const QString& server = QStringLiteral("rtmp://live.example.org/app")) {
    return Channel::makeManual(QStringLiteral("Mine"), {server, QStringLiteral("secret")});
}

// A healthy broadcast. Bitrate, dropped frames and reconnects keep their defaults, and the live
// test expects no line for them until it sets each one. The uplink of 2400 differs from the 2500
// asked for, so a test can tell which of them is shown.
OnAirInputs liveInputs() {
    OnAirInputs in;
    in.state = BroadcastState::live;
    in.channel = manualChannel();
    in.encoding.height = 720;
    in.encoding.fps = 30;
    in.encoding.kbps = 2500;
    in.uplinkKbps = 2400;
    in.streamBytes = 2048;
    return in;
}

// Keeps the order of the list, so comparing the result also checks the order in which the lines
// appear.
QStringList keys(const QList<Stat>& stats) {
    QStringList k;
    for (const Stat& s : stats) k << s.key;
    return k;
}

// The result points into the list passed in, or is null when no entry has the key. Where the list
// is a temporary, as in find(onAirStats(in), "fps")->text, the pointer must be used within the
// same statement, since the list is destroyed at its end.
const Stat* find(const QList<Stat>& stats, const QString& key) {
    for (const Stat& s : stats) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

}  // namespace

// Each limit belongs to the worse level: 799 ms is still good and 800 is slow, 2999 is slow and
// 3000 is struggling.
TEST(OnAirRules, NetworkHealthThresholds) {
    struct Case {
        qint64 backlog;
        const char* text;
        Tone tone;
    };
    for (const Case& c : {Case{0, "Network good", Tone::ok}, Case{799, "Network good", Tone::ok},
                          Case{800, "Network slow", Tone::warn}, Case{2999, "Network slow", Tone::warn},
                          Case{3000, "Network struggling", Tone::danger}}) {
        const Health h = networkHealth(c.backlog);
        EXPECT_EQ(h.text, QString::fromUtf8(c.text)) << c.backlog;
        EXPECT_EQ(h.tone, c.tone) << c.backlog;
    }
}

// The button ends the broadcast in the three states where one is under way, connecting and
// reconnecting included. After a failure it starts again, so failed goes with idle here and
// differs only in its words.
TEST(OnAirRules, StatePillAndMainButtonFollowTheState) {
    struct Case {
        BroadcastState state;
        const char* pill;
        Tone tone;
        const char* button;
        bool ends;
    };
    for (const Case& c : {Case{BroadcastState::idle, "OFF AIR", Tone::faint, "Go live", false},
                          Case{BroadcastState::connecting, "CONNECTING", Tone::warn, "End broadcast", true},
                          Case{BroadcastState::reconnecting, "RECONNECTING", Tone::warn, "End broadcast", true},
                          Case{BroadcastState::live, "ON AIR", Tone::live, "End broadcast", true},
                          Case{BroadcastState::failed, "FAILED", Tone::danger, "Try again", false}}) {
        EXPECT_EQ(statePill(c.state).text, QString::fromUtf8(c.pill));
        EXPECT_EQ(statePill(c.state).tone, c.tone);
        EXPECT_EQ(mainButton(c.state).text, QString::fromUtf8(c.button));
        EXPECT_EQ(mainButton(c.state).ends, c.ends);
    }
}

// The encoding and the state are left at their defaults, which give 720p30 at 2500 kbps. From the
// address, the host keeps its capitals, while the port and the path are left out.
TEST(OnAirRules, IdleShowsTheEncodingAndTheServer) {
    OnAirInputs in;
    in.channel = manualChannel(QStringLiteral("RTMPS://Live.Example.org:443/app"));
    const QList<Stat> stats = onAirStats(in);
    EXPECT_EQ(keys(stats), QStringList({"quality", "server"}));
    EXPECT_EQ(stats[0].text, QStringLiteral("720p30 \u00b7 2500 kbps"));
    EXPECT_EQ(stats[1].text, QStringLiteral("Live.Example.org (RTMPS)"));

    // A missing key does not remove the server line; it replaces the host in it.
    in.channel.target.streamKey.clear();
    EXPECT_EQ(find(onAirStats(in), "server")->text, QStringLiteral("No stream key"));
}

// The steps build on one another: whatever is set on the inputs stays set for the checks below it.
TEST(OnAirRules, LiveStatisticsUnderTheirConditions) {
    OnAirInputs in = liveInputs();
    EXPECT_EQ(keys(onAirStats(in)), QStringList({"quality", "sent", "network", "fps"}));
    // On air the rate comes from the uplink, 2400 kbps shown as 2.4 Mbps, and not from the 2500
    // kbps of the encoding.
    EXPECT_EQ(onAirStats(in)[0].text, QStringLiteral("720p30 \u00b7 2.4 Mbps"));

    in.bitrate = 2500;  // the same as asked: no encoder line
    EXPECT_EQ(find(onAirStats(in), "encoder"), nullptr);
    // Below the 2500 asked for, so the encoder line appears, and as a warning.
    in.bitrate = 1800;
    ASSERT_NE(find(onAirStats(in), "encoder"), nullptr);
    EXPECT_EQ(find(onAirStats(in), "encoder")->text, QStringLiteral("encoder 1800 kbps"));
    EXPECT_EQ(find(onAirStats(in), "encoder")->tone, Tone::warn);

    // The rate is rounded to a whole number, so 29.6 reads 30, and the load of 0.425 reads 43%.
    in.outputFps = 29.6;
    in.encoderLoad = 0.425;
    EXPECT_EQ(find(onAirStats(in), "fps")->text, QStringLiteral("30 fps \u00b7 enc 43%"));

    in.droppedFrames = 12;
    EXPECT_EQ(find(onAirStats(in), "dropped")->text, QStringLiteral("12 dropped"));
    in.reconnects = 1;
    EXPECT_EQ(find(onAirStats(in), "reconnects")->text, QStringLiteral("1 reconnect"));
    in.reconnects = 2;
    EXPECT_EQ(find(onAirStats(in), "reconnects")->text, QStringLiteral("2 reconnects"));
    // The count's words are looked up like the card's other texts.
    AppLocale::instance().set(QStringLiteral("fr"));
    // The comma sets the count to 1 before the lookup runs. The text is copied into a string
    // because the list it comes from is gone after this statement.
    const QString frenchOne = (in.reconnects = 1, find(onAirStats(in), "reconnects")->text);
    in.reconnects = 4;
    const QString frenchFour = find(onAirStats(in), "reconnects")->text;
    // Back to English before the comparisons: the locale is one shared instance, and the checks
    // below and the later tests expect English.
    AppLocale::instance().set(QStringLiteral("en"));
    EXPECT_EQ(frenchOne, QStringLiteral("1 reconnexion"));
    EXPECT_EQ(frenchFour, QStringLiteral("4 reconnexions"));

    // A single destination gets no count of its own. With two, the line gives how many are live
    // out of all: one live and one connecting read 1/2.
    in.statuses = {destination("main", "live")};
    EXPECT_EQ(find(onAirStats(in), "destinations"), nullptr);
    in.statuses = {destination("main", "live"), destination("YouTube", "connecting")};
    EXPECT_EQ(find(onAirStats(in), "destinations")->text, QStringLiteral("1/2 destinations live"));
    EXPECT_EQ(find(onAirStats(in), "server"), nullptr);
}

// Frames lost are the running broadcast's or recording's: none is reported off air, where the
// core's count of frames lost while warming up would read as the broadcast's.
TEST(OnAirRules, DroppedFramesShowOnlyWhileLiveOrRecording) {
    const struct { const char* when; BroadcastState state; bool recording; bool shown; } cases[] = {
        {"off air", BroadcastState::idle, false, false},
        {"failed", BroadcastState::failed, false, false},
        {"live", BroadcastState::live, false, true},
        {"recording alone", BroadcastState::idle, true, true},
    };
    for (const auto& c : cases) {
        // Fresh inputs for each row, so only the state and the recording flag differ; the five
        // dropped frames are always there to be reported.
        OnAirInputs in = liveInputs();
        in.state = c.state;
        in.recording = c.recording;
        in.droppedFrames = 5;
        EXPECT_EQ(find(onAirStats(in), "dropped") != nullptr, c.shown) << c.when;
    }
}

// Off air the server line stays, and recording adds the frame rate and the record line between it
// and the quality.
TEST(OnAirRules, RecordingAloneShowsTheRecordAndFrameRateLines) {
    OnAirInputs in;
    in.channel = manualChannel();
    in.recording = true;
    in.recordSeconds = 75;
    // Three times 1024 × 1024 bytes reads 3.0 MB; counted in millions of bytes it would read 3.1.
    // The 75 seconds above read 1:15.
    in.recordBytes = 3 * 1024 * 1024;
    const QList<Stat> stats = onAirStats(in);
    EXPECT_EQ(keys(stats), QStringList({"quality", "fps", "rec", "server"}));
    EXPECT_EQ(find(stats, "rec")->text, QStringLiteral("REC 1:15 \u00b7 3.0 MB"));
    EXPECT_EQ(find(stats, "rec")->tone, Tone::danger);
}

// Either a backlog from 1500 ms or a destination that is not live is enough for a warning, and
// there is one warning at most. An error text takes the place of the general advice: A is not live
// but has no error, so B, the first that has one, is named and C is not. "low" in the table stands
// for the long advice text below.
TEST(OnAirRules, HealthWarning) {
    struct Case {
        const char* name;
        qint64 backlog;
        QList<DestinationStatus> statuses;
        const char* text;  // null: no warning
    };
    const QString lowUpload = QStringLiteral(
        "Low upload speed \u2014 the bitrate is being lowered automatically. Move closer to the router or switch to a "
        "wired/4G connection.");
    const Case cases[] = {
        {"1499 ms, all live", 1499, {destination("main", "live")}, nullptr},
        {"1500 ms, all live", 1500, {destination("main", "live")}, "low"},
        {"a destination not live without error", 100, {destination("main", "live"), destination("YT", "connecting")},
         "low"},
        {"the first with an error is named", 100,
         {destination("A", "connecting"), destination("B", "reconnecting", "timed out"),
          destination("C", "failed", "refused")},
         "Stream unhealthy: B \u2014 timed out"},
    };
    for (const Case& c : cases) {
        OnAirInputs in = liveInputs();
        in.backlogMs = c.backlog;
        in.statuses = c.statuses;
        const QList<CardNotice> notices = onAirNotices(in);
        if (!c.text) {
            EXPECT_TRUE(notices.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(notices.size(), 1) << c.name;
        EXPECT_EQ(notices[0].tone, Tone::warn);
        EXPECT_EQ(notices[0].text, QString::fromUtf8(c.text) == "low" ? lowUpload : QString::fromUtf8(c.text)) << c.name;
    }
}

// Both notices apply at once, and their order is checked: the message first, then the plain line
// about the key.
TEST(OnAirRules, MessageAndMissingKeyNotices) {
    OnAirInputs in;
    in.state = BroadcastState::failed;
    in.message = QStringLiteral("Connection refused");
    in.channel.name = QStringLiteral("Panel channel");  // not manual, no key
    const QList<CardNotice> notices = onAirNotices(in);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].text, QStringLiteral("Connection refused"));
    EXPECT_EQ(notices[0].icon, QStringLiteral("info"));
    EXPECT_TRUE(notices[1].plainLine);
    EXPECT_TRUE(notices[1].text.startsWith(QStringLiteral("No stream key on this channel yet")));

    // The message is still set on the inputs, so an empty list shows that the idle state hides it.
    // The manual channel brings a key, which removes the other notice.
    in.state = BroadcastState::idle;  // the message only shows while failed or busy
    in.channel = manualChannel();
    EXPECT_TRUE(onAirNotices(in).isEmpty());
}

// Going on anyway is offered for "black" and "mic", but one "key", "proto" or "net" among the
// issues takes it away, as in "net" with "black". The microphone choice depends on "mic" alone, so
// it stays beside a missing key.
TEST(OnAirRules, PreflightChoices) {
    struct Case {
        QStringList codes;
        bool anyway;
        bool mic;
    };
    for (const Case& c : {Case{{"black"}, true, false}, Case{{"mic"}, true, true}, Case{{"key", "mic"}, false, true},
                          Case{{"proto"}, false, false}, Case{{"net", "black"}, false, false}}) {
        QList<PreflightIssue> issues;
        for (const QString& code : c.codes) issues.append({code, QStringLiteral("m")});
        const PreflightChoices choices = preflightChoices(issues);
        EXPECT_EQ(choices.anyway, c.anyway) << c.codes.join(',').toStdString();
        EXPECT_EQ(choices.micOn, c.mic) << c.codes.join(',').toStdString();
    }
}

// No answer at all counts as a cancel. Turning the microphone on also goes on, and is the one
// answer that asks for it after going live.
TEST(OnAirRules, PreflightOutcomeNeverGoesOnWithoutAButton) {
    EXPECT_FALSE(preflightOutcome(std::nullopt).proceed);
    EXPECT_FALSE(preflightOutcome(PreflightAnswer::cancel).proceed);
    EXPECT_TRUE(preflightOutcome(PreflightAnswer::anyway).proceed);
    EXPECT_FALSE(preflightOutcome(PreflightAnswer::anyway).micOnAfterGoLive);
    EXPECT_TRUE(preflightOutcome(PreflightAnswer::micOn).proceed);
    EXPECT_TRUE(preflightOutcome(PreflightAnswer::micOn).micOnAfterGoLive);
}

// A default channel is not live only, so it gets the text about the schedule.
TEST(OnAirRules, EndBroadcastBodyFollowsTheLiveOnlyFlag) {
    Channel c;
    EXPECT_EQ(endBroadcastBody(c), QStringLiteral("The channel falls back to its schedule."));
    c.liveOnly = true;
    EXPECT_EQ(endBroadcastBody(c), QStringLiteral("The channel goes off air until you go live again."));
}
