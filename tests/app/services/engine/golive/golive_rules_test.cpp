// The rules of going live as plain functions: the encoding a channel gets, the pre-flight
// warnings, the order in which going live is refused, what a worker "stats" event makes of the
// broadcast state, and the destinations one "start" carries.

#include "services/engine/broadcast_stats.h"
#include "services/engine/broadcast_targets.h"
#include "services/engine/go_live_check.h"
#include "services/engine/output_encoding.h"
#include "services/engine/preflight.h"
#include "services/store/settings.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// A channel with a usable RTMP address and key, so a test breaks just the part it is about.
Channel panelChannel(EncodingCaps caps = {}) {
    Channel channel;
    channel.id = 7;
    channel.name = QStringLiteral("Grace FM");
    channel.target = {QStringLiteral("rtmp://ingest.example/live"), QStringLiteral("k-123")};
    channel.encoding = caps;
    return channel;
}

// A channel typed in by hand takes no caps, which is why the encoding cases can expect it to stay
// uncapped.
Channel manualChannel(const StreamTarget& target = {QStringLiteral("rtmp://h/live"), QStringLiteral("k")}) {
    return Channel::makeManual(QStringLiteral("Mine"), target);
}

// --- encoding -----------------------------------------------------------------------------------

struct EncodingCase {
    const char* name;
    int preset;
    bool custom;
    // These sizes count only when custom is set. The preset rows leave them at 0.
    int cw, chh;
    bool portrait;
    bool followCaps;
    bool manual;
    // Not used when manual is set, since the manual channel is built without them.
    EncodingCaps caps;
    OutputEncoding expected;
};

// Each expected value lists width, height, frame rate, video kbps, maximum kbps, audio kbps and
// key frame seconds. Without a cap the maximum is 1.2 times the video rate: 4500 gives 5400 and
// 2500 gives 3000.
TEST(EncodingFor, FollowsTheSettingsCappedByAPanelChannel) {
    const EncodingCaps caps720{1280, 720, 30, 2500, 3000, 128, 2};
    // The maximum of 2000 lies below the rate of 2500. The result has to raise it to 2500, since a
    // maximum under the target rate makes no sense to an encoder.
    const EncodingCaps lowMax{1280, 720, 30, 2500, 2000, 128, 2};
    // For 1000x700 the height limit decides: 480 / 700 x 1000 = 685.7, which becomes the even
    // width 686, well within 854. The rate of 2000 falls to 1000, and the other figures come from
    // the caps too.
    const EncodingCaps caps480{854, 480, 25, 1000, 1200, 96, 4};
    // The portrait row expects a height of 1280 although the caps say 720, so caps written for a
    // landscape picture must not be applied to an upright one as they stand. The last row rounds
    // 1001x701 down to 1000x700, because common video formats need even sides.
    const EncodingCase cases[] = {
        {"1080p capped to 720p30", 0, false, 0, 0, false, true, false, caps720, {1280, 720, 30, 2500, 3000, 128, 2}},
        {"followCaps off", 0, false, 0, 0, false, false, false, caps720, {1920, 1080, 30, 4500, 5400, 128, 2}},
        {"caps maximum below kbps", 0, false, 0, 0, false, true, false, lowMax, {1280, 720, 30, 2500, 2500, 128, 2}},
        {"portrait limited by the caps' width", 1, false, 0, 0, true, true, false, caps720,
         {720, 1280, 30, 2500, 3000, 128, 2}},
        {"1000x700 capped at 480", 0, true, 1000, 700, false, true, false, caps480, {686, 480, 25, 1000, 1200, 96, 4}},
        {"manual channel never capped", 0, false, 0, 0, false, true, true, caps480,
         {1920, 1080, 30, 4500, 5400, 128, 2}},
        {"odd custom size made even", 0, true, 1001, 701, false, false, false, caps720,
         {1000, 700, 30, 2500, 3000, 128, 2}},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.preset = c.preset;
        settings.customEnc = c.custom;
        settings.cw = c.cw;
        settings.chh = c.chh;
        // The custom row that follows the caps starts at 2000 so that the drop to 1000 shows. The
        // odd-size row uses 2500 as it is, while the uncapped 1080p rows expect 4500, so a preset
        // brings its own rate and ignores this one.
        settings.vkbps = c.custom && c.followCaps ? 2000 : 2500;
        settings.portrait = c.portrait;
        settings.followCaps = c.followCaps;
        const Channel channel = c.manual ? manualChannel() : panelChannel(c.caps);
        EXPECT_EQ(encodingFor(settings, channel), c.expected);
    }
}

TEST(EncodingFor, WithoutAChannelUsesTheSettings) {
    AppSettings settings;  // 720p, 2500 kbps, audio 128, key frame 2 s
    // No channel means no caps: the default rate of 2500 gives the maximum 2500 x 1.2 = 3000.
    EXPECT_EQ(encodingFor(settings, std::nullopt), (OutputEncoding{1280, 720, 30, 2500, 3000, 128, 2}));
    EXPECT_EQ(encodingFor(settings, std::nullopt).resolution(), QStringLiteral("1280x720@30"));
}

// --- pre-flight -----------------------------------------------------------------------------------

struct Studio {
    QHash<QString, SourcePtr> sources;
    // An id that was never entered reads as false, so a source is not capturing until a test says
    // so.
    QHash<QString, bool> running;

    // The id doubles as the name. Adding the same id again replaces the earlier source.
    SourcePtr add(const QString& id, SourceType type) {
        auto source = std::make_shared<SourceDef>(id, id, type);
        sources.insert(id, source);
        return source;
    }
    // The lookups capture this object and run when preflight asks, so the Studio has to outlive
    // the context, and later changes to its sources or running flags are seen.
    PreflightContext context(const QList<LayerDef>& layers) const {
        PreflightContext c;
        c.programScene = std::make_shared<SceneDef>(QStringLiteral("s"), QStringLiteral("Programme"), layers);
        // An unknown id yields a null pointer, which is how a layer whose source was removed looks
        // to the check.
        c.source = [this](const QString& id) { return sources.value(id); };
        c.running = [this](const SourceDef& source) { return running.value(source.id); };
        return c;
    }
};

LayerDef layer(const QString& source, bool visible = true) {
    LayerDef l;
    l.source = source;
    l.visible = visible;
    return l;
}

// Keeps order and duplicates, so comparing the lists also proves that a code comes once and in its
// place.
QStringList codes(const QList<PreflightIssue>& issues) {
    QStringList out;
    for (const PreflightIssue& issue : issues) out << issue.code;
    return out;
}

TEST(Preflight, OneWarningPerCodeInOrder) {
    Studio studio;
    studio.add("colour", SourceType::color);
    // The baseline has a visible colour layer and otherwise default values. It has to give no
    // warning, or the cases below would not show the effect of their own change.
    const PreflightContext fine = studio.context({layer("colour")});
    EXPECT_TRUE(preflight(panelChannel(), fine).isEmpty());

    struct Case {
        const char* name;
        Channel channel;
        // Null when the channel alone makes the case. The loop tests for that before calling it.
        std::function<void(PreflightContext&)> change;
        QStringList codes;
        // Compared only when there is an issue, so the case without warnings leaves it empty.
        QString firstMessage;
    };
    // A key of white space only counts as missing, and the key message differs between panel and
    // manual channels. The last case breaks everything at once to fix the order: key, proto,
    // black, mic, net.
    const QList<Case> cases = {
        {"manual channel, all fine", manualChannel(), nullptr, {}, {}},
        {"panel key missing",
         [] {
             Channel c = panelChannel();
             c.target.streamKey = "  \n";
             return c;
         }(),
         nullptr,
         {"key"},
         QString::fromUtf8(preflight_text::kKeyPanel)},
        {"manual key missing", manualChannel({"rtmp://h/live", ""}), nullptr, {"key"},
         QStringLiteral("Enter the server URL and stream key first.")},
        {"srt", manualChannel({"srt://h:9000", "k"}), nullptr, {"proto"}, QString::fromUtf8(preflight_text::kProto)},
        {"nothing on programme", panelChannel(), [](PreflightContext& c) { c.programScene = nullptr; }, {"black"},
         QString::fromUtf8(preflight_text::kBlack)},
        {"silent", panelChannel(), [](PreflightContext& c) { c.micOff = true; }, {"mic"},
         QString::fromUtf8(preflight_text::kMic)},
        {"offline", panelChannel(), [](PreflightContext& c) { c.online = false; }, {"net"},
         QString::fromUtf8(preflight_text::kNet)},
        {"everything at once", manualChannel({"whip://h", ""}),
         [](PreflightContext& c) {
             c.programScene = nullptr;
             c.micOff = true;
             c.online = false;
         },
         {"key", "proto", "black", "mic", "net"},
         QStringLiteral("Enter the server URL and stream key first.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one case's change does not reach the next.
        PreflightContext context = fine;
        if (c.change) c.change(context);
        const QList<PreflightIssue> issues = preflight(c.channel, context);
        EXPECT_EQ(codes(issues), c.codes);
        if (!issues.isEmpty()) {
            EXPECT_EQ(issues.first().message, c.firstMessage);
        }
    }
}

// The microphone warning needs silence everywhere. With the microphone off, system audio, a
// playing deck or music is enough on its own to prevent it, and each gets a row where it is the
// only sound.
TEST(Preflight, SoundFromAnySourceKeepsTheMicWarningAway) {
    Studio studio;
    studio.add("colour", SourceType::color);
    const struct {
        bool micOff, systemAudio, deck, music, warned;
    } rows[] = {{true, false, false, false, true}, {false, false, false, false, false},
                {true, true, false, false, false},  {true, false, true, false, false},
                {true, false, false, true, false}};
    for (const auto& row : rows) {
        PreflightContext c = studio.context({layer("colour")});
        c.micOff = row.micOff;
        c.systemAudio = row.systemAudio;
        c.deckPlaying = row.deck;
        c.musicPlaying = row.music;
        // Looks for this one code only, so other warnings would not disturb the result.
        EXPECT_EQ(codes(preflight(panelChannel(), c)).contains("mic"), row.warned)
            << row.micOff << row.systemAudio << row.deck << row.music;
    }
}

// A picture needs a visible layer whose source exists and can show something. Camera, screen and
// phone count only while they run, whereas media deck, holding screen and image count without a
// running flag.
TEST(Preflight, BlackUnlessAVisibleLayerShowsAPicture) {
    Studio studio;
    studio.add("cam", SourceType::camera);
    studio.add("screen", SourceType::screen);
    studio.add("deck", SourceType::mediaDeck);
    studio.add("holding", SourceType::holding);
    studio.add("image", SourceType::image);
    studio.add("phone", SourceType::remoteCamera);
    // The last row shows that a hidden layer is skipped rather than ending the search: the
    // capturing camera beside it still counts.
    const struct {
        const char* name;
        QList<LayerDef> layers;
        QStringList running;
        bool black;
    } rows[] = {
        {"empty scene", {}, {}, true},
        {"camera not capturing", {layer("cam")}, {}, true},
        {"camera capturing", {layer("cam")}, {"cam"}, false},
        {"screen not started", {layer("screen")}, {}, true},
        {"screen capturing", {layer("screen")}, {"screen"}, false},
        {"media deck", {layer("deck")}, {}, false},
        {"drawn holding screen", {layer("holding")}, {}, false},
        {"image", {layer("image")}, {}, false},
        {"hidden image", {layer("image", false)}, {}, true},
        {"hidden capturing camera", {layer("cam", false)}, {"cam"}, true},
        {"layer of a removed source", {layer("gone")}, {}, true},
        {"phone not sending", {layer("phone")}, {}, true},
        {"phone sending", {layer("phone")}, {"phone"}, false},
        {"hidden image over a capturing camera", {layer("cam"), layer("image", false)}, {"cam"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The Studio is shared by the rows, so a camera left running by an earlier row would hide
        // a black picture in a later one.
        studio.running.clear();
        for (const QString& id : row.running) studio.running[id] = true;
        EXPECT_EQ(codes(preflight(panelChannel(), studio.context(row.layers))).contains("black"), row.black);
    }
}

// --- go-live refusals -----------------------------------------------------------------------------

TEST(GoLiveRefusal, FirstFailingCheckAnswersInOrder) {
    const Channel good = panelChannel();
    Channel noKey = good;
    noKey.target.streamKey.clear();
    Channel srt = good;
    srt.target.serverUrl = "srt://h:1";
    // Copied from the srt channel, so it fails both the key and the scheme check and shows which
    // one answers first.
    Channel srtNoKey = srt;
    srtNoKey.target.streamKey.clear();

    // Facts that refuse nothing. Each row changes a copy of them.
    GoLiveFacts ok;
    ok.ready = true;
    ok.online = true;
    // Applies the change to a copy and returns it, which lets a table row state only what differs.
    const auto with = [&](auto change) {
        GoLiveFacts f = ok;
        change(f);
        return f;
    };
    // Several rows fail more than one check to prove the order: engine not ready wins over a
    // missing key and no network, on air wins over a missing key, the key wins over the scheme,
    // and the scheme wins over the network. A network state not yet known is no reason to refuse.
    const struct {
        const char* name;
        Channel channel;
        GoLiveFacts facts;
        // Empty means going live is allowed, which differs from a refusal with an empty text.
        std::optional<QString> answer;
    } rows[] = {
        {"all fine", good, ok, std::nullopt},
        {"not ready", srtNoKey, with([](GoLiveFacts& f) { f.ready = false; f.online = false; }),
         QStringLiteral("Engine not ready")},
        {"not ready, with the audio error", good,
         with([](GoLiveFacts& f) { f.ready = false; f.audioError = "No sound device"; }),
         QStringLiteral("No sound device")},
        {"already on air", srtNoKey, with([](GoLiveFacts& f) { f.onAir = true; }),
         QString::fromUtf8(go_live_text::kOnAir)},
        {"already going live", good, with([](GoLiveFacts& f) { f.goingLive = true; }),
         QString::fromUtf8(go_live_text::kGoingLive)},
        {"no key before the scheme", srtNoKey, ok, QStringLiteral("This channel has no stream key yet.")},
        {"scheme", srt, with([](GoLiveFacts& f) { f.online = false; }),
         QStringLiteral("Only RTMP / RTMPS destinations are supported in this version.")},
        {"network not asked yet", good, with([](GoLiveFacts& f) { f.online = std::nullopt; }), std::nullopt},
        {"offline", good, with([](GoLiveFacts& f) { f.online = false; }), QString::fromUtf8(go_live_text::kOffline)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(goLiveRefusal(row.channel, row.facts), row.answer);
    }
}

// --- stats to state ---------------------------------------------------------------------------------

QVariantMap statsOf(const QList<TargetStats>& targets, int bitrate = 2400,
                    std::optional<RecordingStats> record = std::nullopt) {
    // The fixed 3 is the queue figure that the test of the carried figures reads back as queued.
    return BroadcastEvent::stats(true, targets, bitrate, 3, record);
}

// The id doubles as the name. The 1000 bytes are read back in the test of the carried figures.
TargetStats target(const QString& id, const QString& state, const QString& error = {}) {
    TargetStats t;
    t.id = id;
    t.name = id;
    t.state = state;
    t.error = error;
    t.bytes = 1000;
    return t;
}

TEST(ReduceStats, TheMainDestinationDecidesTheState) {
    const QDateTime t0(QDate(2026, 1, 5), QTime(10, 0));
    // Passed as the current time and 5 seconds after t0, so the expected start tells a new one
    // (t1) from one that was kept (t0).
    const QDateTime t1 = t0.addSecs(5);
    // Has no start time yet, so the first live report has to set it.
    const BroadcastSnapshot connecting{BroadcastState::connecting, {}, std::nullopt};
    const BroadcastSnapshot live{BroadcastState::live, {}, t0};
    const struct {
        const char* name;
        BroadcastSnapshot before;
        QList<TargetStats> targets;
        // When false, a late event must leave the state alone, even if it reports main as live.
        bool broadcasting;
        bool online;
        BroadcastState state;
        QString message;
        // Failing or reconnecting keeps the original start, so the time on air does not begin
        // again after a dropped connection.
        std::optional<QDateTime> liveSince;
        // Follows the state only: the idle row takes over the message "waiting" but stays
        // connecting, so it reports no change. Going from live to reconnecting does.
        bool changed;
    } rows[] = {
        {"live sets the start once", connecting, {target("main", "live")}, true, true, BroadcastState::live, {}, t1,
         true},
        {"live again keeps the start", live, {target("main", "live")}, true, true, BroadcastState::live, {}, t0, false},
        {"failed carries its error", live, {target("main", "failed", "refused")}, true, true, BroadcastState::failed,
         "refused", t0, true},
        {"reconnecting while online", live, {target("main", "reconnecting", "reset")}, true, true,
         BroadcastState::reconnecting, "reset", t0, true},
        {"reconnecting while offline", live, {target("main", "reconnecting", "reset")}, true, false,
         BroadcastState::reconnecting, QString::fromUtf8(broadcast_text::kOfflineReconnecting), t0, true},
        {"idle main reads as connecting", connecting, {target("main", "idle", "waiting")}, true, true,
         BroadcastState::connecting, "waiting", std::nullopt, false},
        {"extras never set the state", connecting,
         {target("yt", "live"), target("main", "connecting"), target("fb", "failed", "x")}, true, true,
         BroadcastState::connecting, {}, std::nullopt, false},
        {"without main the first decides", connecting, {target("a", "live"), target("b", "failed")}, true, true,
         BroadcastState::live, {}, t1, true},
        {"no broadcast: nothing changes", connecting, {target("main", "live")}, false, true,
         BroadcastState::connecting, {}, std::nullopt, false},
        {"no destinations: nothing changes", live, {}, true, true, BroadcastState::live, {}, t0, false},
    };
    for (const auto& row : rows) {
        // Names the row in a failure. In the offline row the connection error "reset" gives way to
        // the offline text, while online the error itself is shown.
        SCOPED_TRACE(row.name);
        const StatsOutcome out = reduceStats(statsOf(row.targets), row.before, row.broadcasting, row.online, t1);
        EXPECT_EQ(out.broadcast.state, row.state);
        EXPECT_EQ(out.broadcast.message, row.message);
        EXPECT_EQ(out.broadcast.liveSince, row.liveSince);
        EXPECT_EQ(out.stateChanged, row.changed);
        // The status list is filled from the event in every row, even where the broadcast state
        // must not move.
        EXPECT_EQ(out.statuses.size(), row.targets.size());
    }
}

TEST(ReduceStats, CarriesFiguresAndTheRunningRecording) {
    TargetStats main = target("main", "live");
    main.backlogMs = 120;
    main.kbps = 2480.5;
    main.dropped = 4;
    main.reconnects = 1;
    // Starts from a default snapshot, since this test looks at the figures and the recording
    // rather than the state.
    const StatsOutcome out = reduceStats(statsOf({main}, 2300, RecordingStats{"/r/p.mp4", 5000, 2.5}), {}, true,
                                         true, QDateTime::currentDateTime());
    EXPECT_EQ(out.bitrate, 2300);
    EXPECT_EQ(out.queued, 3);
    // Fatal on purpose: the next line takes the first element, which would be out of range in an
    // empty list.
    ASSERT_EQ(out.statuses.size(), 1);
    const DestinationStatus& status = out.statuses[0];
    EXPECT_EQ(status.id, QStringLiteral("main"));
    EXPECT_TRUE(status.isLive());
    EXPECT_EQ(status.bytes, 1000);
    EXPECT_EQ(status.backlogMs, 120);
    EXPECT_EQ(status.dropped, 4);
    EXPECT_EQ(status.reconnects, 1);
    EXPECT_DOUBLE_EQ(status.kbps, 2480.5);
    // Also fatal, because the lines after it dereference the optional.
    ASSERT_TRUE(out.record.has_value());
    EXPECT_EQ(out.record->path, QStringLiteral("/r/p.mp4"));
    EXPECT_EQ(out.record->bytes, 5000);
    // The same event without recording figures must give no record, so an ended recording does not
    // linger in the outcome.
    EXPECT_FALSE(reduceStats(statsOf({main}), {}, true, true, QDateTime::currentDateTime()).record.has_value());
}

// --- destinations -----------------------------------------------------------------------------------

TEST(BroadcastTargets, MainFirstThenUsableExtrasAllTrimmed) {
    Channel channel = panelChannel();
    // Padding goes from both ends, but the slash at the end of the address belongs to it and has
    // to stay.
    channel.target = {QStringLiteral("  rtmp://ingest.example/live/ \n"), QStringLiteral("key-main\r\n")};
    // Enabled by default, so only the row about a disabled destination has to say otherwise.
    const auto destination = [](const char* id, const char* url, const char* key, bool enabled = true) {
        auto d = std::make_shared<Destination>();
        d->id = id;
        d->name = QStringLiteral("D-") + id;
        d->target = {url, key};
        d->enabled = enabled;
        return d;
    };
    // Three extras drop out: one is disabled, one has a blank key and one uses a scheme other than
    // RTMP or RTMPS. The last stays although its address starts with spaces and an upper-case
    // scheme, so the scheme is judged after trimming and without regard to case.
    const QList<DestinationPtr> extras = {
        destination("yt", "rtmps://a.example/live2", " yt-key\n"),
        destination("off", "rtmp://b.example/live", "k", false),
        destination("nokey", "rtmp://c.example/live", "  "),
        destination("srt", "srt://d.example:9000", "k"),
        destination("padded-scheme", "  RTMP://e.example/app", "k2"),
    };
    const BroadcastTargets out = broadcastTargets(channel, extras);
    // Names, keys and command targets run in parallel: the same index means the same destination
    // in all three, with the channel itself at 0.
    EXPECT_EQ(out.names, (QStringList{"Grace FM", "D-yt", "D-padded-scheme"}));
    EXPECT_EQ(out.keys, (QStringList{"key-main", "yt-key", "k2"}));
    ASSERT_EQ(out.commandTargets.size(), 3);
    const QVariantMap main = out.commandTargets[0].toMap();
    // The channel goes out under the fixed id "main", not its own id 7. This is the id by which
    // reduceStats finds the destination that decides the state.
    EXPECT_EQ(main.value("id").toString(), QStringLiteral("main"));
    EXPECT_EQ(main.value("url").toString(), QStringLiteral("rtmp://ingest.example/live/"));
    EXPECT_EQ(main.value("key").toString(), QStringLiteral("key-main"));
    EXPECT_EQ(out.commandTargets[1].toMap().value("key").toString(), QStringLiteral("yt-key"));
    // Only the spaces are removed. The scheme keeps the case in which it was typed.
    EXPECT_EQ(out.commandTargets[2].toMap().value("url").toString(), QStringLiteral("RTMP://e.example/app"));
}

}  // namespace
