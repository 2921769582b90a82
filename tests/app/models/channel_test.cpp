#include "models/channel.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject parse(const char* text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object();
}

TEST(ChannelTest, MinimalChannelTakesEveryDefault) {
    const auto c = Channel::fromJson(parse(R"({"id": 7})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, 7);
    EXPECT_TRUE(c->name.isEmpty());
    EXPECT_TRUE(c->slug.isEmpty());
    EXPECT_EQ(c->target, StreamTarget{});
    EXPECT_EQ(c->encoding, EncodingCaps{});
    EXPECT_TRUE(c->canGoLive);
    EXPECT_FALSE(c->liveOnly || c->onAir || c->liveNow || c->recordLive || c->manual);
    EXPECT_EQ(c->viewers, 0);
    EXPECT_FALSE(c->logoUrl || c->watchUrl || c->status || c->plan || c->role || c->timezone || c->keyHint);
}

TEST(ChannelTest, CompleteChannelAsThePanelSendsIt) {
    const auto c = Channel::fromJson(parse(R"({
        "id": 12.9, "name": "Main", "slug": "main",
        "target": {"server_url": "rtmps://ingest.example:443/live", "stream_key": "k-123"},
        "encoding": {"width": 1920, "height": 1080, "fps": 29.97, "video_kbps": 4500,
                     "max_video_kbps": 6000, "audio_kbps": 160, "keyframe_sec": 2},
        "logo_url": "https://x/logo.png", "watch_url": "https://x/watch", "status": "active",
        "plan": "pro", "role": "owner", "timezone": "Europe/Paris", "live_only": true,
        "on_air": true, "live_now": true, "viewers": 41.7, "record_live": true,
        "can_go_live": false, "key_hint": "…123", "manual": false})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, 12);
    EXPECT_EQ(c->target.streamKey, "k-123");
    EXPECT_EQ(c->encoding.fps, 30);
    EXPECT_EQ(c->encoding.maxVideoKbps, 6000);
    EXPECT_EQ(c->viewers, 41);
    EXPECT_FALSE(c->canGoLive);
    EXPECT_TRUE(c->liveOnly && c->onAir && c->liveNow && c->recordLive);
    EXPECT_EQ(c->timezone, QString("Europe/Paris"));
    EXPECT_EQ(c->roleLabel(), "Owner");
}

TEST(ChannelTest, DecodeFailsOnMissingIdOrWrongTypes) {
    const char* bad[] = {
        R"({"name": "no id"})",
        R"({"id": "7"})",
        R"({"id": 7, "name": 3})",
        R"({"id": 7, "target": "rtmp://x"})",
        R"({"id": 7, "target": {"server_url": 5}})",
        R"({"id": 7, "encoding": []})",
        R"({"id": 7, "encoding": {"width": "1280"}})",
        R"({"id": 7, "viewers": "many"})",
        R"({"id": 7, "role": 1})",
    };
    for (const char* text : bad) EXPECT_FALSE(Channel::fromJson(parse(text))) << text;
}

TEST(ChannelTest, FlagsCompareWithTheExactBoolean) {
    const auto c = Channel::fromJson(parse(R"({"id": 1, "can_go_live": "no", "on_air": 1, "manual": "true"})"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->canGoLive);
    EXPECT_FALSE(c->onAir);
    EXPECT_FALSE(c->manual);
}

TEST(EncodingCapsTest, FpsRoundsOtherNumbersTruncate) {
    struct Case {
        const char* json;
        int width;
        int fps;
    } cases[] = {
        {R"({"fps": 29.97, "width": 1279.9})", 1279, 30},
        {R"({"fps": 29.5})", 1280, 30},
        {R"({"fps": 29.49})", 1280, 29},
        {R"({"fps": 60, "width": -3.7})", -3, 60},
    };
    for (const Case& c : cases) {
        const auto caps = EncodingCaps::fromJson(parse(c.json));
        ASSERT_TRUE(caps) << c.json;
        EXPECT_EQ(caps->width, c.width) << c.json;
        EXPECT_EQ(caps->fps, c.fps) << c.json;
    }
    EXPECT_EQ(EncodingCaps{}.label(), QString::fromUtf8("720p30 · 2500 kbps"));
}

TEST(StreamTargetTest, SchemeHostSupportAndCompleteness) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        bool supported;
    } cases[] = {
        {"RTMPS://ingest:443/app", "rtmps", "ingest", true},
        {"rtmp://live.example.com/app/sub", "rtmp", "live.example.com", true},
        {"srt://ingest/app", "srt", "ingest", false},
        {"ingest/app", "rtmp", "ingest", true},
        {"ingest:1935", "rtmp", "ingest", true},
        {"", "rtmp", "", true},
        // The user name and secret of an address are never its host.
        {"rtmp://user:secret@host/app", "rtmp", "host", true},
        {"rtmps://user:p@ss:w0rd@host.example:443/app", "rtmps", "host.example", true},
        {"rtmp://user@host:1935", "rtmp", "host", true},
        {"rtmp://host/app@other", "rtmp", "host", true},  // an "@" in the path is not credentials
        {"rtmp://host?key=a@b", "rtmp", "host", true},
        {"rtmp://[::1]:1935/app", "rtmp", "[::1]", true},
        {"rtmp://user:secret@[fe80::1]/app", "rtmp", "[fe80::1]", true},
    };
    for (const Case& c : cases) {
        const StreamTarget t{c.url, "key"};
        EXPECT_EQ(t.scheme(), c.scheme) << c.url;
        EXPECT_EQ(t.host(), c.host) << c.url;
        EXPECT_EQ(t.isSupported(), c.supported) << c.url;
    }
    EXPECT_TRUE((StreamTarget{"rtmp://a/b", "k"}).isComplete());
    EXPECT_FALSE((StreamTarget{"rtmp://a/b", "   "}).isComplete());
    EXPECT_FALSE((StreamTarget{"  ", "k"}).isComplete());
}

TEST(ChannelTest, ManualChannelIsNamedAfterTheHostWhenUnnamed) {
    const Channel m = Channel::makeManual("", StreamTarget{"rtmp://ingest:1935/live", "abc"});
    EXPECT_EQ(m.id, -1);
    EXPECT_EQ(m.name, "ingest");
    EXPECT_EQ(m.slug, "manual");
    EXPECT_TRUE(m.manual);
    EXPECT_TRUE(m.canGoLive);
    EXPECT_EQ(m.encoding, EncodingCaps{});
    EXPECT_EQ(m.roleLabel(), "Manual destination");
    EXPECT_EQ(Channel::makeManual("Church", StreamTarget{"rtmp://ingest/live", "k"}).name, "Church");
}

TEST(ChannelTest, RoleLabels) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QString("owner"), "Owner"},   {QString("channel"), "Channel login"}, {QString("admin"), "Team admin"},
        {QString("editor"), "Editor"}, {QString("viewer"), "Viewer"},         {QString("guest"), "guest"},
        {std::nullopt, ""},
    };
    for (const auto& [role, label] : cases) {
        Channel c;
        c.role = role;
        EXPECT_EQ(c.roleLabel(), label);
    }
}

TEST(ChannelRecordsTest, EveryRecordSurvivesARoundTrip) {
    Channel c = Channel::makeManual("Studio", StreamTarget{"rtmps://in:443/app", "secret"});
    c.logoUrl = "https://l";
    c.viewers = 9;
    c.keyHint = "…ret";
    const auto back = Channel::fromJson(c.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);

    Destination d;
    d.id = "abc1";
    d.name = "YouTube";
    d.target = {"rtmp://a.rtmp.youtube.com/live2", "yt-key"};
    d.enabled = false;
    d.platform = "youtube";
    EXPECT_EQ(Destination::fromJson(d.toJson()), d);

    AppUser u{42, "Ann", "ann@example.com", "fr"};
    EXPECT_EQ(AppUser::fromJson(u.toJson()), u);

    EncodingCaps e{1920, 1080, 60, 6000, 8000, 192, 1};
    EXPECT_EQ(EncodingCaps::fromJson(e.toJson()), e);
}

TEST(ChannelRecordsTest, ToJsonWritesNullsForAbsentTextsAndAllKeys) {
    const QJsonObject json = Channel::makeManual("M", StreamTarget{}).toJson();
    EXPECT_EQ(json.size(), 19);
    EXPECT_TRUE(json.value("logo_url").isNull());
    EXPECT_TRUE(json.value("key_hint").isNull());
    EXPECT_EQ(json.value("id").toInteger(), -1);
    EXPECT_EQ(Destination{}.toJson().keys().size(), 5);
}

TEST(DestinationTest, DefaultsWhenAbsent) {
    const auto d = Destination::fromJson(parse(R"({"enabled": "off"})"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->enabled);
    EXPECT_EQ(d->platform, "custom");
    EXPECT_TRUE(d->id.isEmpty());
    EXPECT_FALSE(Destination::fromJson(parse(R"({"platform": 3})")));
    const auto u = AppUser::fromJson(parse(R"({"id": 3})"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->locale, "en");
}

}  // namespace
