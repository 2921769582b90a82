#include "models/studio_document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// A document as the studio writes it, with an older destination that still carries its key.
const char* kComplete = R"({
  "sources": [
    {"id": "cam", "type": "camera", "name": "Camera", "config": {"facing": "back", "mirror": false}},
    {"id": "hold", "type": "holding", "name": "Starting soon", "config": {"argb": 4278853680}}
  ],
  "scenes": [
    {"id": "s1", "name": "Camera", "bg": 4278190080, "layers": [
      {"source": "cam", "x": 0, "y": 0, "w": 1, "h": 1, "opacity": 1, "fit": 2, "visible": true, "radius": 0,
       "crop": [0, 0, 0, 0]}]},
    {"id": "s2", "name": "Hold", "bg": 4278190080, "layers": []}
  ],
  "destinations": [
    {"id": "d1", "name": "YouTube", "target": {"server_url": "rtmp://a.rtmp.youtube.com/live2", "stream_key": "yt-secret"},
     "enabled": true, "platform": "youtube"},
    {"id": "d2", "name": "Twitch", "target": {"server_url": "rtmp://live.twitch.tv/app"}, "enabled": false,
     "platform": "twitch"}
  ],
  "program": "s2",
  "preview": "s1"
})";

struct Expected {
    int sources;
    int scenes;
    int destinations;
    std::optional<QString> program;
    std::optional<QString> preview;
    bool problems;
};

TEST(StudioDocumentTest, ReadsEveryRecordThatCanBeReadAndNamesTheRest) {
    struct Case {
        const char* name;
        QString text;
        Expected expected;
    };
    const Case cases[] = {
        {"complete", kComplete, {2, 2, 2, QString("s2"), QString("s1"), false}},
        {"not json", "{nope", {0, 0, 0, std::nullopt, std::nullopt, true}},
        {"empty text", "", {0, 0, 0, std::nullopt, std::nullopt, true}},
        {"not an object", "[1,2]", {0, 0, 0, std::nullopt, std::nullopt, true}},
        {"empty object", "{}", {0, 0, 0, std::nullopt, std::nullopt, false}},
        {"null lists", R"({"sources": null, "scenes": null, "program": null})",
         {0, 0, 0, std::nullopt, std::nullopt, false}},
        {"a bad layer drops only that layer",
         R"({"sources": [{"id": "a", "type": "camera"}],
             "scenes": [{"id": "s1", "layers": []}, {"id": "s2", "layers": [{"x": "left"}, {"source": "a"}]}, {"id": "s3"}],
             "program": "s3"})",
         {1, 3, 0, QString("s3"), std::nullopt, true}},
        {"a bad scene in the middle drops only that scene",
         R"({"scenes": [{"id": "s1"}, {"id": 7}, 4, {"id": "s3"}], "program": "s3", "preview": "s1"})",
         {0, 2, 0, QString("s3"), QString("s1"), true}},
        {"sources not a list", R"({"sources": {"id": "a"}, "scenes": [{"id": "s"}]})",
         {0, 1, 0, std::nullopt, std::nullopt, true}},
        {"bad program, preview still read", R"({"scenes": [{"id": "s"}], "program": 3, "preview": "s"})",
         {0, 1, 0, std::nullopt, QString("s"), true}},
        {"bad destination", R"({"destinations": [{"id": "d", "target": "rtmp://x"}], "program": "s"})",
         {0, 0, 0, QString("s"), std::nullopt, true}},
    };
    for (const Case& c : cases) {
        const StudioDocument doc = StudioDocument::decode(c.text);
        EXPECT_EQ(doc.sources.size(), c.expected.sources) << c.name;
        EXPECT_EQ(doc.scenes.size(), c.expected.scenes) << c.name;
        EXPECT_EQ(doc.destinations.size(), c.expected.destinations) << c.name;
        EXPECT_EQ(doc.program, c.expected.program) << c.name;
        EXPECT_EQ(doc.preview, c.expected.preview) << c.name;
        EXPECT_EQ(!doc.problems.isEmpty(), c.expected.problems) << c.name << ": " << doc.problems.join("; ").toStdString();
    }
    const StudioDocument layered = StudioDocument::decode(
        R"({"scenes": [{"id": "s2", "layers": [{"x": "left"}, {"source": "a"}, 5]}]})");
    ASSERT_EQ(layered.scenes.size(), 1);
    ASSERT_EQ(layered.scenes[0]->layers.size(), 1);
    EXPECT_EQ(layered.scenes[0]->layers[0].source, "a");
}

TEST(StudioDocumentTest, OlderDocumentStillGivesItsStreamKey) {
    const StudioDocument doc = StudioDocument::decode(kComplete);
    ASSERT_EQ(doc.destinations.size(), 2);
    EXPECT_EQ(doc.destinations[0]->target.streamKey, "yt-secret");
    EXPECT_TRUE(doc.destinations[1]->target.streamKey.isEmpty());
    EXPECT_FALSE(doc.destinations[1]->enabled);
}

TEST(StudioDocumentTest, WrittenWithoutStreamKeysUnlessKept) {
    const StudioDocument doc = StudioDocument::decode(kComplete);
    const QString clean = doc.encode();
    EXPECT_FALSE(clean.contains("yt-secret"));
    EXPECT_FALSE(clean.contains("stream_key"));
    EXPECT_TRUE(clean.contains("rtmp://a.rtmp.youtube.com/live2"));
    const QString kept = doc.encode({{"d1", "yt-secret"}});
    EXPECT_TRUE(kept.contains("yt-secret"));

    // Everything else survives the round trip.
    const StudioDocument back = StudioDocument::decode(clean);
    ASSERT_EQ(back.sources.size(), 2);
    EXPECT_EQ(back.sources[1]->config.value("argb").toInteger(), 4278853680LL);
    EXPECT_EQ(back.scenes[0]->layers[0].fit, 2);
    EXPECT_EQ(back.scenes[0]->background, 0xFF000000);
    EXPECT_EQ(back.destinations[1]->platform, "twitch");
    EXPECT_EQ(back.program, QString("s2"));
    EXPECT_EQ(back.preview, QString("s1"));
}

TEST(StudioDocumentTest, EmptyModelWritesNullIds) {
    const QJsonObject root = QJsonDocument::fromJson(StudioDocument{}.encode().toUtf8()).object();
    EXPECT_TRUE(root.value("program").isNull());
    EXPECT_TRUE(root.value("preview").isNull());
    EXPECT_TRUE(root.value("sources").isArray());
    EXPECT_EQ(root.size(), 5);
}

}  // namespace
