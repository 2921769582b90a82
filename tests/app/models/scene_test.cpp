#include "models/scene.h"
#include "models/source_def.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QJsonObject parse(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TEST(SourceTypeTest, NamesLabelsAndUnknownNames) {
    EXPECT_EQ(allSourceTypes().size(), 12);
    for (SourceType t : allSourceTypes()) EXPECT_EQ(sourceTypeFromName(sourceTypeName(t)), t);
    EXPECT_EQ(sourceTypeLabel(SourceType::mediaDeck), "Video file");
    EXPECT_EQ(sourceTypeLabel(SourceType::remoteCamera), "Phone / tablet camera");
    EXPECT_FALSE(sourceTypeFromName("Camera"));
    EXPECT_TRUE(isOverlayType(SourceType::clock));
    EXPECT_FALSE(isOverlayType(SourceType::holding));
}

TEST(SourceDefTest, UnknownTypeLoadsAsColourWithItsOtherFields) {
    const auto s = SourceDef::fromJson(parse(R"({"id": "s1", "type": "hologram", "name": "Holo", "config": {"a": 1}})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, SourceType::color);
    EXPECT_EQ(s->id, "s1");
    EXPECT_EQ(s->name(), "Holo");
    EXPECT_EQ(s->config.value("a").toInt(), 1);
    const auto missing = SourceDef::fromJson(parse(R"({})"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->type, SourceType::color);
    EXPECT_FALSE(SourceDef::fromJson(parse(R"({"id": 4})")));
    EXPECT_FALSE(SourceDef::fromJson(parse(R"({"config": []})")));
}

TEST(SourceDefTest, TypedReads) {
    SourceDef s("id", "n", SourceType::camera,
                {{"fps", 29.97}, {"speed", 120}, {"name", "x"}, {"flag", true}, {"argb", qint64(0xFF0A1830)},
                 {"items", QJsonArray{1}}, {"nothing", QJsonValue::Null}});
    EXPECT_EQ(s.get<int>("fps", 0), 29);
    EXPECT_DOUBLE_EQ(s.get<double>("speed", 0.0), 120.0);
    EXPECT_EQ(s.get<int>("name", 7), 7);
    EXPECT_EQ(s.get<QString>("fps", "d"), "d");
    EXPECT_EQ(s.get<bool>("flag", false), true);
    EXPECT_EQ(s.get<bool>("fps", false), false);
    EXPECT_EQ(s.get<qint64>("argb", 0), qint64(0xFF0A1830));
    EXPECT_EQ(s.get<QJsonArray>("items", {}).size(), 1);
    EXPECT_EQ(s.get<int>("nothing", 5), 5);
    EXPECT_EQ(s.get<int>("missing", -1), -1);
}

TEST(SourceDefTest, BlankNameGivesTheTypesDefaultName) {
    SourceDef s("id", "  Studio cam  ", SourceType::camera);
    EXPECT_EQ(s.name(), "Studio cam");
    s.setName("   ");
    EXPECT_EQ(s.name(), "Camera");
    EXPECT_EQ(SourceDef("i", "", SourceType::mediaDeck).name(), "Video file");
}

TEST(SourceDefTest, NewIdsAreBase36TimeAndADecimalTailAndDiffer) {
    QSet<QString> ids;
    for (int i = 0; i < 2000; ++i) ids.insert(SourceDef::newId());
    EXPECT_EQ(ids.size(), 2000);
    const QString id = SourceDef::newId();
    for (QChar c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << id.toStdString();
    // Ten base-36 digits cover the microseconds of these decades.
    bool ok = false;
    const qint64 micros = id.left(10).toLongLong(&ok, 36);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(double(micros), double(QDateTime::currentMSecsSinceEpoch()) * 1000.0, 60e6);
}

TEST(LayerDefTest, DecodingDefaults) {
    const auto layer = LayerDef::fromJson(parse(R"({"source": "a"})"));
    ASSERT_TRUE(layer);
    EXPECT_EQ(*layer, (LayerDef{"a", 0, 0, 1, 1, 1, 1, true, 0, 0, 0, 0, 0}));
    const auto cropped = LayerDef::fromJson(parse(R"({"source": "a", "crop": [0.1], "fit": 2.9})"));
    ASSERT_TRUE(cropped);
    EXPECT_DOUBLE_EQ(cropped->cropL, 0.1);
    EXPECT_DOUBLE_EQ(cropped->cropT + cropped->cropR + cropped->cropB, 0.0);
    EXPECT_EQ(cropped->fit, 2);
}

TEST(LayerDefTest, OnlyFalseHides) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"visible": null})", true}, {R"({"visible": "no"})", true}, {R"({"visible": 0})", true},
        {R"({"visible": false})", false}, {R"({"visible": true})", true},
    };
    for (const auto& [text, visible] : cases) {
        const auto layer = LayerDef::fromJson(parse(text));
        ASSERT_TRUE(layer) << text;
        EXPECT_EQ(layer->visible, visible) << text;
    }
}

TEST(LayerDefTest, WrongTypesFail) {
    for (const char* text : {R"({"x": "0.5"})", R"({"source": 1})", R"({"crop": "0"})", R"({"crop": ["a"]})",
                             R"({"fit": true})"})
        EXPECT_FALSE(LayerDef::fromJson(parse(text))) << text;
}

TEST(LayerDefTest, RoundTripAndDeepCopy) {
    const LayerDef layer{"src", 0.1, 0.2, 0.3, 0.4, 0.5, 2, false, 0.12, 0.01, 0.02, 0.03, 0.04};
    EXPECT_EQ(LayerDef::fromJson(layer.toJson()), layer);
    const QJsonObject json = layer.toJson();
    EXPECT_EQ(json.value("crop").toArray().size(), 4);
    LayerDef copy = layer.copy();
    EXPECT_EQ(copy, layer);
    copy.x = 0.9;
    EXPECT_DOUBLE_EQ(layer.x, 0.1);
}

TEST(SceneDefTest, DecodingDefaultsRoundTripAndNames) {
    const auto scene = SceneDef::fromJson(parse(R"({"bg": 4278190335.7})"));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->name(), "Scene");
    EXPECT_EQ(scene->background, 4278190335);
    EXPECT_TRUE(scene->layers.isEmpty());
    EXPECT_EQ(SceneDef::fromJson(parse("{}"))->background, SceneDef::kDefaultBackground);
    EXPECT_FALSE(SceneDef::fromJson(parse(R"({"layers": [{"x": "1"}]})")));
    EXPECT_FALSE(SceneDef::fromJson(parse(R"({"layers": [3]})")));

    SceneDef s("id", "Main", {LayerDef{"a"}}, 0xFF112233);
    const auto back = SceneDef::fromJson(s.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, "id");
    EXPECT_EQ(back->name(), "Main");
    EXPECT_EQ(back->layers, s.layers);
    EXPECT_EQ(back->background, 0xFF112233);
    s.setName("   ");
    EXPECT_EQ(s.name(), "Main");
    s.setName(" Wide ");
    EXPECT_EQ(s.name(), "Wide");
}

TEST(PipLayoutTest, EveryPreset) {
    struct Case {
        PipPreset preset;
        LayerDef base;
        std::optional<LayerDef> second;
    };
    const Case cases[] = {
        {PipPreset::full, {"A", 0, 0, 1, 1, 1, 1, true, 0}, std::nullopt},
        {PipPreset::cameraOverScreen, {"A", 0, 0, 1, 1, 1, 1, true, 0}, LayerDef{"B", 0.7, 0.66, 0.27, 0.3, 1, 2, true, 0.12}},
        {PipPreset::screenOverCamera, {"B", 0, 0, 1, 1, 1, 1, true, 0}, LayerDef{"A", 0.7, 0.66, 0.27, 0.3, 1, 2, true, 0.12}},
        {PipPreset::sideBySide, {"A", 0.01, 0.2, 0.48, 0.6, 1, 2, true, 0.04}, LayerDef{"B", 0.51, 0.2, 0.48, 0.6, 1, 2, true, 0.04}},
    };
    for (const Case& c : cases) {
        const auto [base, second] = pipLayout(c.preset, "A", "B");
        EXPECT_EQ(base, c.base) << int(c.preset);
        EXPECT_EQ(second, c.second) << int(c.preset);
    }
}

TEST(NewSourceConfigTest, ConfigurationsOfNewSources) {
    EXPECT_EQ(newSourceConfig(SourceType::camera).value("height").toInt(), 720);
    EXPECT_EQ(newSourceConfig(SourceType::holding).value("argb").toInteger(), qint64(0xFF0A1830));
    EXPECT_TRUE(newSourceConfig(SourceType::clock).value("visible").toBool());
    EXPECT_TRUE(newSourceConfig(SourceType::presenter).isEmpty());
}

}  // namespace
