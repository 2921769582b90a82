// The decisions of the sources, source editor, scenes and scene editor screens, by table.
#include "screens/sources_scenes/scene_values.h"
#include "screens/sources_scenes/source_editor_values.h"
#include "screens/sources_scenes/source_kinds.h"
#include "screens/sources_scenes/sources_list.h"

#include <gtest/gtest.h>

namespace {

// Makes a source for the tables without a library. An empty name gives way to the type's label, so
// tests that don't care about names can leave it out. The id is chosen by the caller and is what
// layers, error tables and expected orders refer to.
SourcePtr src(const QString& id, SourceType type, const QString& name = {}) {
    return std::make_shared<SourceDef>(id, name.isEmpty() ? sourceTypeLabel(type) : name, type);
}

// The defaults describe a layer over the whole frame with fit 1, so a test names only the values
// that matter to it. What is not a parameter here, such as opacity, crop and radius, keeps the
// default of LayerDef.
LayerDef layer(const QString& source, double x = 0, double y = 0, double w = 1, double h = 1, int fit = 1) {
    LayerDef l;
    l.source = source;
    l.x = x;
    l.y = y;
    l.w = w;
    l.h = h;
    l.fit = fit;
    return l;
}

TEST(SourcesList, OverlayGraphicsAreLeftOutAndLibraryOrderIsKept) {
    QList<SourcePtr> all;
    // Each source takes its type's name as id, so the list expected below can be read as a list of
    // types.
    for (SourceType type : allSourceTypes()) all.append(src(sourceTypeName(type), type));
    QStringList kept;
    for (const SourcePtr& s : listedSources(all)) kept.append(s->id);
    // The presenter is listed although the sheet for adding sources does not offer it. The order
    // is compared too, so a listing that sorted its result would fail.
    EXPECT_EQ(kept, (QStringList{"camera", "screen", "mediaDeck", "image", "color", "holding", "presenter",
                                 "remoteCamera"}));
    // A library of nothing but overlay graphics gives an empty list.
    EXPECT_TRUE(listedSources({src("a", SourceType::lowerThird), src("b", SourceType::ticker),
                               src("c", SourceType::clock), src("d", SourceType::logo)})
                    .isEmpty());
}

TEST(SourcesList, StatusLineTakesTheErrorFirstThenRunningThenTheLabel) {
    struct Row {
        SourceType type;
        bool running;
        QString error;
        QString text;
        bool isError;
        bool hasSwitch;
    };
    const Row rows[] = {
        {SourceType::camera, false, "Camera could not start", "Camera could not start", true, true},
        {SourceType::camera, true, "", "Running", false, true},
        {SourceType::camera, false, "", "Stopped", false, true},
        {SourceType::screen, true, "", "Running", false, true},
        {SourceType::remoteCamera, false, "", "Stopped", false, true},
        {SourceType::mediaDeck, false, "", "Video file", false, false},
        {SourceType::presenter, false, "", "Presenter", false, false},
        {SourceType::image, false, "Could not open the image", "Could not open the image", true, false},
        {SourceType::color, false, "Not shown: the studio can show at most 32 sources",
         "Not shown: the studio can show at most 32 sources", true, false},
    };
    for (const Row& row : rows) {
        const SourcePtr s = src("id", row.type);
        // An error for another id is present in every row, so a lookup that took whatever error it
        // found would fail the rows that expect none.
        QHash<QString, QString> errors{{"other", "not mine"}};
        if (!row.error.isEmpty()) errors.insert("id", row.error);
        const StatusLine line = sourceStatusLine(*s, row.running, errors);
        EXPECT_EQ(line.text, row.text) << sourceTypeName(row.type).toStdString();
        EXPECT_EQ(line.error, row.isError) << sourceTypeName(row.type).toStdString();
        // The switch depends on the type alone: an image or a colour card can have an error to
        // show and still have nothing to start or stop.
        EXPECT_EQ(hasRunSwitch(row.type), row.hasSwitch) << sourceTypeName(row.type).toStdString();
    }
}

TEST(SourceKinds, TheSheetOffersElevenTypesWithoutThePresenterAndEveryTypeHasAnIcon) {
    QList<SourceType> offered;
    for (const OfferedSourceType& o : offeredSourceTypes()) {
        offered.append(o.type);
        EXPECT_FALSE(o.description.isEmpty());
    }
    // The lists are compared in order, so this fixes the order of the rows in the sheet as well as
    // the choice of types.
    EXPECT_EQ(offered, (QList<SourceType>{SourceType::camera, SourceType::screen, SourceType::mediaDeck, SourceType::image,
                                          SourceType::color, SourceType::holding, SourceType::lowerThird,
                                          SourceType::ticker, SourceType::clock, SourceType::logo,
                                          SourceType::remoteCamera}));
    QSet<QString> icons;
    for (SourceType type : allSourceTypes()) icons.insert(sourceTypeIcon(type));
    // A set drops duplicates, so the sizes agree only if no two types share an icon.
    EXPECT_EQ(icons.size(), allSourceTypes().size());
}

TEST(SourceKinds, DefaultConfigurationsAreFreshCopies) {
    QJsonObject first = newSourceConfig(SourceType::camera);
    // Changes the returned object. The next call must still answer 720, which it would not if both
    // shared one stored default.
    first.insert("height", 480);
    EXPECT_EQ(newSourceConfig(SourceType::camera).value("height").toInt(), 720);
    EXPECT_EQ(newSourceConfig(SourceType::color), (QJsonObject{{"argb", qint64(0xFF000000)}}));
    EXPECT_EQ(newSourceConfig(SourceType::holding).value("title").toString(), "Starting soon");
    EXPECT_TRUE(newSourceConfig(SourceType::mediaDeck).isEmpty());
    EXPECT_TRUE(newSourceConfig(SourceType::image).isEmpty());
}

TEST(SourceEditorValues, ResolutionChips) {
    using namespace source_editor;
    // The last two heights have no chip of their own: 1440 and 0 both fall back to 1080p.
    const std::pair<int, QString> shown[] = {{1080, "1080p"}, {720, "720p"}, {480, "480p"}, {1440, "1080p"}, {0, "1080p"}};
    for (const auto& [height, chip] : shown) EXPECT_EQ(selectedResolution(height), chip) << height;
    // Height and width go together in one change: no transient 1280 × 480.
    EXPECT_EQ(resolutionChange("1080p"), (QJsonObject{{"height", 1080}, {"width", 1920}}));
    EXPECT_EQ(resolutionChange("720p"), (QJsonObject{{"height", 720}, {"width", 1280}}));
    EXPECT_EQ(resolutionChange("480p"), (QJsonObject{{"height", 480}, {"width", 853}}));
    // A label that is not among the chips gives an empty change, so there is nothing to write.
    EXPECT_TRUE(resolutionChange("4K").isEmpty());
}

TEST(SourceEditorValues, CameraDropDown) {
    using namespace source_editor;
    // With no cameras the list holds one line of text instead of being empty, so an entry is
    // always there to show.
    EXPECT_EQ(cameraEntries({}), QStringList{"No camera found"});
    EXPECT_EQ(cameraEntries({"A", "B"}), (QStringList{"A", "B"}));
    EXPECT_EQ(shownIndex(5, 2), 1);  // a stored 5 with two cameras shows the second
    EXPECT_EQ(shownIndex(-3, 2), 0);
    // A count of 0 can't be used as a clamp limit, since the last index would be -1. The answer is
    // 0, the place of the "No camera found" entry.
    EXPECT_EQ(shownIndex(1, 0), 0);
    EXPECT_EQ(shownIndex(1, 3), 1);
}

TEST(SourceEditorValues, HexColourField) {
    using namespace source_editor;
    struct Row {
        const char* input;
        std::optional<qint64> stored;
    };
    // "#" is dropped at either end, up to eight hex digits are read as a number, and alpha becomes
    // FF: "#1" is 0x000001 and is stored as 0xFF000001. Signs, inner spaces, "0x", nine digits and
    // full-width letters are refused, though a lenient number parser might accept some of them.
    const Row rows[] = {
        {"#FF0000", 0xFFFF0000},  {"ff0000", 0xFFFF0000}, {"80FF0000", 0xFFFF0000}, {"#1", 0xFF000001},
        {"##00ff00", 0xFF00FF00}, {"#0000FF#", 0xFF0000FF}, {"", std::nullopt},       {"#", std::nullopt},
        {"GG0000", std::nullopt}, {"+FF0000", std::nullopt}, {"-1", std::nullopt},    {"123456789", std::nullopt},
        {"FF 000", std::nullopt}, {"0x12", std::nullopt},     {"ＦＦ", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parseHexColour(QString::fromUtf8(row.input)), row.stored) << row.input;
    // Alpha is left out of the text, and short values are padded to six digits, so 1 reads
    // "#000001".
    EXPECT_EQ(hexText(0xFF0A1830), "#0A1830");
    EXPECT_EQ(hexText(0x00000001), "#000001");
    EXPECT_EQ(swatches().size(), 12);
}

TEST(SourceEditorValues, RegionFieldsAndWindows) {
    using namespace source_editor;
    EXPECT_EQ(regionValue("120"), 120);
    EXPECT_EQ(regionValue(""), 0);
    EXPECT_EQ(regionValue("abc"), 0);
    // A fraction is not cut to 12: text that isn't a whole number counts as 0, the same as an
    // empty field.
    EXPECT_EQ(regionValue("12.5"), 0);
    const QList<WindowInfo> windows{{0x10, "Editor"}, {0x20, "Slides"}};
    // Both the handle and the title have to match. Handle 0x20 with "Slides" is found at index 1,
    // and either one alone is not enough.
    EXPECT_EQ(shownWindow(windows, 0x20, "Slides"), 1);
    EXPECT_EQ(shownWindow(windows, 0x20, "Editor"), std::nullopt);  // the id now names another window
    EXPECT_EQ(shownWindow(windows, 0x30, "Slides"), std::nullopt);  // closed
    EXPECT_EQ(shownWindow(windows, 0, ""), std::nullopt);
}

// A slider runs over kSliderSteps positions from the range's low end to its high end; a value
// outside the range stands at the nearer end, and a position reads back as the value it stands for.
TEST(SourceEditorValues, SliderPositionsSpanTheRange) {
    using namespace source_editor;
    // The position is the value's share of the range in thousandths, rounded: 6 in 2 to 20 is 4 /
    // 18 = 0.2222, so 222, and 0.0005 in 0 to 1 is half a step and goes up to 1.
    const struct {
        double value, min, max;
        int position;
    } cases[] = {
        {0.0, 0.0, 1.0, 0},       {1.0, 0.0, 1.0, kSliderSteps}, {0.5, 0.0, 1.0, 500}, {0.0005, 0.0, 1.0, 1},
        {-3.0, 0.0, 1.0, 0},      {9.0, 0.0, 1.0, kSliderSteps}, {6.0, 2.0, 20.0, 222}, {120.0, 40.0, 400.0, 222},
        {-0.25, -0.5, 0.5, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(sliderPosition(c.value, c.min, c.max), c.position);
    }
    EXPECT_DOUBLE_EQ(sliderValue(0, 2.0, 20.0), 2.0);
    EXPECT_DOUBLE_EQ(sliderValue(kSliderSteps, 2.0, 20.0), 20.0);
    EXPECT_DOUBLE_EQ(sliderValue(500, -0.5, 0.5), 0.0);
    // Going from a position to its value and back must not drift, or the handle would jump when
    // the page reads the stored value. Position 1 in 40 to 400 is 40.36, and that gives 1 again.
    for (int position : {0, 1, 222, 999, kSliderSteps}) EXPECT_EQ(sliderPosition(sliderValue(position, 40, 400), 40, 400), position);
}

TEST(SourceEditorValues, OtherRows) {
    using namespace source_editor;
    EXPECT_EQ(percentText(0.12), "12%");
    // Half a percent is rounded up, not cut: 12.5 becomes 13.
    EXPECT_EQ(percentText(0.125), "13%");
    EXPECT_EQ(percentText(1.2), "120%");
    EXPECT_EQ(fileNameOf("/home/me/logo.png"), "logo.png");
    // Backslashes count as separators on every platform, so a path stored on Windows still shows
    // just its file name elsewhere.
    EXPECT_EQ(fileNameOf("C:\\pics\\bug.webp"), "bug.webp");
    EXPECT_EQ(fileNameOf("plain.jpg"), "plain.jpg");
    // Corners run from 0 to 3, and a stored number outside that range shows the nearer end.
    EXPECT_EQ(shownCorner(7), 3);
    EXPECT_EQ(shownCorner(-1), 0);
    EXPECT_EQ(badgeIcons().size(), 9);
    EXPECT_EQ(badgeIcons().first().key, "none");
}

TEST(SceneValues, SourcesLine) {
    const QList<SourcePtr> sources{src("c", SourceType::camera, "Cam"), src("s", SourceType::image, "Slides")};
    SceneDef scene("x", "Studio", {layer("c"), layer("s")});
    EXPECT_EQ(scenes::sourcesLine(scene, sources), "Cam + Slides");
    // A layer whose source is gone keeps its place in the line as "?", so the number of layers can
    // still be read from it.
    EXPECT_EQ(scenes::sourcesLine(scene, {sources[0]}), "Cam + ?");
    EXPECT_EQ(scenes::sourcesLine(SceneDef("y", "Empty"), sources), "Empty scene");
}

TEST(SceneValues, PillsDeleteAndNames) {
    // The arguments are the scene's own id, then the programme's, then the preview's. Either of
    // the last two may be unset, and an unset one marks no scene.
    const auto both = scenes::sceneMarks("a", QString("a"), QString("a"));
    EXPECT_TRUE(both.onAir && both.preview);
    const auto none = scenes::sceneMarks("a", QString("b"), std::nullopt);
    EXPECT_FALSE(none.onAir || none.preview);
    EXPECT_TRUE(scenes::sceneMarks("a", std::nullopt, QString("a")).preview);
    EXPECT_FALSE(scenes::canDeleteScene(1));
    EXPECT_TRUE(scenes::canDeleteScene(2));
    EXPECT_EQ(scenes::deleteTitle("Studio"), "Delete \"Studio\"?");
    // The number is the count of scenes plus one, so three scenes lead to "Scene 4".
    EXPECT_EQ(scenes::newSceneName(3), "Scene 4");
    SceneDef scene("x", "Studio");
    // A name of spaces only is ignored and the old one stays, so a scene is never left without a
    // readable name.
    scene.setName("   ");
    EXPECT_EQ(scene.name(), "Studio");
    scene.setName("  Wide  ");
    EXPECT_EQ(scene.name(), "Wide");
}

TEST(SceneValues, DroppedRowsLandWhereTheGapSays) {
    // The gap is counted with the row still in the list, so three rows have gaps 0 to 3. A row
    // moved down lands one below its gap number, because lifting it out closes the space: from 0
    // to gap 3 ends at index 2. A row moved up lands at the gap itself.
    struct Row {
        int from;
        int gap;
        QStringList order;
        int index;
    };
    const Row rows[] = {
        {0, 3, {"b", "c", "a"}, 2},  // first of three to the end
        {2, 0, {"c", "a", "b"}, 0},  // last to the top
        {0, 2, {"b", "a", "c"}, 1},
        {1, 1, {"a", "b", "c"}, 1},  // its own place
        {5, 0, {"a", "b", "c"}, 0},  // outside: nothing moves
    };
    for (const Row& row : rows) {
        const QList<LayerDef> moved = scenes::movedLayers({layer("a"), layer("b"), layer("c")}, row.from, row.gap);
        QStringList order;
        for (const LayerDef& l : moved) order.append(l.source);
        EXPECT_EQ(order, row.order) << row.from << "->" << row.gap;
        // droppedIndex isn't told how many rows there are, so it can't know that row 5 is outside.
        // Only movedLayers is checked for that case.
        if (row.from < 3) {
            EXPECT_EQ(scenes::droppedIndex(row.from, row.gap), row.index);
        }
    }
}

TEST(SceneValues, LayerSecondLine) {
    EXPECT_EQ(scenes::layerSecondLine(layer("a", 0.7, 0.66, 0.27, 0.3, 2)), "27\u00D730% at 70,66 \u00B7 fill");
    EXPECT_EQ(scenes::layerSecondLine(layer("a", 0, 0, 1, 1, 0)), "100\u00D7100% at 0,0 \u00B7 stretch");
    // A position past the edge is reported as it is, 1.2 as 120, while a fit beyond the known ones
    // reads as the last of them, "fill".
    EXPECT_EQ(scenes::layerSecondLine(layer("a", 1.2, 0, 1, 1, 7)), "100\u00D7100% at 120,0 \u00B7 fill");
    // Below the range the word is that of fit 0, so an odd stored number still gives one of the
    // three words.
    EXPECT_EQ(scenes::fitWord(-1), "stretch");
    EXPECT_EQ(scenes::fitWord(1), "fit");
}

TEST(SceneValues, PictureInPicturePresets) {
    LayerDef screen = layer("screen");
    // Opacity and crop are set here so that the comparison shows whether a preset clears them. The
    // expected layers are built with defaults, and a leftover 0.4 or 0.2 would make them differ.
    screen.opacity = 0.4;
    screen.cropL = 0.2;
    const LayerDef camera = layer("camera", 0.1, 0.1, 0.5, 0.5, 0);
    const LayerDef extra = layer("logo", 0.9, 0.9, 0.1, 0.1);
    struct Row {
        PipPreset preset;
        QString base;
        LayerDef baseRect;
        std::optional<QString> inset;
        LayerDef insetRect;
    };
    // The source is left empty, because which of the two layers takes this rectangle depends on
    // the preset. It is filled in before the comparison.
    auto rect = [](double x, double y, double w, double h, int fit, double radius) {
        LayerDef l = layer("", x, y, w, h, fit);
        l.radius = radius;
        return l;
    };
    // The small inset ends 0.03 from the right edge (0.7 + 0.27 = 0.97) and 0.04 from the bottom
    // (0.66 + 0.3 = 0.96). Side by side, the halves run from 0.01 to 0.49 and from 0.51 to 0.99,
    // which leaves equal margins and a gap of 0.02. Screen over camera also swaps the two layers,
    // as the base must lie at the bottom.
    const Row rows[] = {
        {PipPreset::full, "screen", rect(0, 0, 1, 1, 1, 0), std::nullopt, {}},
        {PipPreset::cameraOverScreen, "screen", rect(0, 0, 1, 1, 1, 0), "camera", rect(0.7, 0.66, 0.27, 0.3, 2, 0.12)},
        {PipPreset::screenOverCamera, "camera", rect(0, 0, 1, 1, 1, 0), "screen", rect(0.7, 0.66, 0.27, 0.3, 2, 0.12)},
        {PipPreset::sideBySide, "screen", rect(0.01, 0.2, 0.48, 0.6, 2, 0.04), "camera",
         rect(0.51, 0.2, 0.48, 0.6, 2, 0.04)},
    };
    for (const Row& row : rows) {
        const scenes::PipResult result = scenes::applyPip({screen, camera, extra}, row.preset);
        ASSERT_TRUE(result.layers);
        const QList<LayerDef>& out = *result.layers;
        ASSERT_EQ(out.size(), 3);
        LayerDef expectedBase = row.baseRect;
        expectedBase.source = row.base;
        EXPECT_EQ(out[0], expectedBase) << int(row.preset);
        if (row.inset) {
            LayerDef expectedInset = row.insetRect;
            expectedInset.source = *row.inset;
            EXPECT_EQ(out[1], expectedInset) << int(row.preset);
        } else {
            // Full frame changes only the bottom layer. The second keeps its own place and size,
            // even if that leaves it visible on top.
            EXPECT_EQ(out[1], camera);
        }
        EXPECT_EQ(out[2], extra);  // layers above the second are kept
    }
    // One layer: only "Full frame"; none: nothing to do.
    EXPECT_TRUE(scenes::applyPip({camera}, PipPreset::cameraOverScreen).refused);
    // A refusal comes with no layers, so the caller has nothing it could store by mistake.
    EXPECT_FALSE(scenes::applyPip({camera}, PipPreset::cameraOverScreen).layers);
    const scenes::PipResult single = scenes::applyPip({camera}, PipPreset::full);
    ASSERT_TRUE(single.layers);
    EXPECT_EQ((*single.layers)[0].w, 1.0);
    EXPECT_FALSE(scenes::applyPip({}, PipPreset::full).layers);
    // An empty scene is not a refusal: there are no layers to change and no reason to show a
    // message, which differs from the case of one layer.
    EXPECT_FALSE(scenes::applyPip({}, PipPreset::sideBySide).refused);
}

TEST(SceneValues, NewLayersAndPlacements) {
    for (SourceType type : allSourceTypes()) {
        const LayerDef l = scenes::newLayerFor(*src("s", type));
        // Only the local camera fills its frame with fit 2. A remote camera gets 1 like the other
        // types.
        EXPECT_EQ(l.fit, type == SourceType::camera ? 2 : 1) << sourceTypeName(type).toStdString();
        EXPECT_EQ(l, layer("s", 0, 0, 1, 1, l.fit));
    }
    const LayerDef centred = scenes::placed(layer("a", 0.1, 0.9, 0.3, 0.3), scenes::Placement::centre);
    // Centring looks only at the size: (1 - 0.3) / 2 = 0.35, wherever the layer stood before.
    EXPECT_DOUBLE_EQ(centred.x, 0.35);
    EXPECT_DOUBLE_EQ(centred.y, 0.35);
    EXPECT_DOUBLE_EQ(centred.w, 0.3);
    const LayerDef left = scenes::placed(layer("a"), scenes::Placement::bottomLeft);
    // Unlike centring, a corner also sets the size, here from the full frame down to 0.27 × 0.3.
    EXPECT_EQ(left, layer("a", 0.03, 0.66, 0.27, 0.3));
    // Full undoes the corner entirely, size included, and leaves the source and the fit as they
    // were.
    EXPECT_EQ(scenes::placed(left, scenes::Placement::full), layer("a"));
    EXPECT_EQ(scenes::geoSliders().size(), 10);
}

}  // namespace
