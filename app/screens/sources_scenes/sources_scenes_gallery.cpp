/*
 * Lists named sample pages and sheets of the sources and scenes screens for the gallery, each with
 * a function that builds it on demand. Pages that need a source or a scene take the studio's own
 * where there is one and otherwise make a sample in memory, so an entry can be built without a
 * studio.
 */
#include "screens/gallery.h"

#include "screens/sources_scenes/add_source_flow.h"
#include "screens/sources_scenes/choice_sheet.h"
#include "screens/sources_scenes/scene_editor_screen.h"
#include "screens/sources_scenes/scenes_screen.h"
#include "screens/sources_scenes/source_editor_screen.h"
#include "screens/sources_scenes/source_kinds.h"
#include "screens/sources_scenes/sources_screen.h"
#include "services/store/studio_library.h"
#include "ui/text/strings.h"

namespace {

// The studio's first source of the type, or a stand-alone one when the gallery has no studio.
SourcePtr sampleSource(AppServices& s, SourceType type, const QJsonObject& extra = {}) {
    // The studio's source is returned as it is, so `extra` has no effect on it; the extra values
    // count only for the stand-alone sample.
    if (s.studio)
        for (const SourcePtr& source : s.studio->sources())
            if (source->type == type) return source;
    QJsonObject config = newSourceConfig(type);
    // The extra values go in after the type's defaults and replace those with the same key.
    for (auto it = extra.begin(); it != extra.end(); ++it) config.insert(it.key(), it.value());
    return std::make_shared<SourceDef>(QStringLiteral("gallery-") + sourceTypeName(type), sourceTypeLabel(type), type,
                                       config);
}

ScenePtr sampleScene(AppServices& s) {
    // A studio without scenes is treated like no studio, because first() must not be called on an
    // empty list.
    if (s.studio && !s.studio->scenes().isEmpty()) return s.studio->scenes().first();
    // The sample has two layers that refer to their sources by id. Those ids are made up here and
    // are not added to any library.
    const auto [base, inset] = pipLayout(PipPreset::cameraOverScreen, QStringLiteral("gallery-screen"),
                                         QStringLiteral("gallery-camera"));
    return std::make_shared<SceneDef>(QStringLiteral("gallery-scene"), QStringLiteral("Studio"),
                                      QList<LayerDef>{base, *inset});
}

// The page is created without a parent, so whoever calls the entry's function has to take
// ownership.
QWidget* sourceEditor(AppServices& s, SourceType type, const QJsonObject& extra = {}) {
    return new SourceEditorScreen(s, sampleSource(s, type, extra));
}

}  // namespace

QList<GalleryEntry> sourcesScenesGallery() {
    // Nothing is built while the list is made: each function creates a new widget when it is
    // called, with the services it is given then.
    return {
        {QStringLiteral("sources"), [](AppServices& s) -> QWidget* { return new SourcesScreen(s); }},
        {QStringLiteral("sources-add-sheet"),
         [](AppServices&) -> QWidget* {
             return new ChoiceSheet(source_editor::addSourceSheetTitle(), source_editor::addSourceSheetRows(), nullptr);
         }},
        {QStringLiteral("source-editor-camera"),
         [](AppServices& s) { return sourceEditor(s, SourceType::camera); }},
        {QStringLiteral("source-editor-screen-region"),
         [](AppServices& s) {
             // Position and size are filled in along with the mode, so that the stand-alone sample
             // has a region to show.
             return sourceEditor(s, SourceType::screen, {{"mode", 2}, {"x", 100}, {"y", 80}, {"w", 640}, {"h", 360}});
         }},
        {QStringLiteral("source-editor-lower-third"),
         [](AppServices& s) {
             // Turning autoHide on also changes the editor's fieldsShape(), so this entry shows
             // the rows built for that setting.
             return sourceEditor(s, SourceType::lowerThird,
                                 {{"title", "Ada Lovelace"}, {"subtitle", "Guest"}, {"autoHide", true}});
         }},
        {QStringLiteral("source-editor-logo"), [](AppServices& s) { return sourceEditor(s, SourceType::logo); }},
        {QStringLiteral("source-editor-colour"), [](AppServices& s) { return sourceEditor(s, SourceType::color); }},
        {QStringLiteral("scenes"), [](AppServices& s) -> QWidget* { return new ScenesScreen(s); }},
        // A phone whose long name has no space to wrap at, longer than the gallery's widest sheet
        // (1280 pixels) has room for: cut with "…" to the sheet.
        {QStringLiteral("scene-add-sheet"),
         [](AppServices&) -> QWidget* {
             // The rows are written out by hand, so this sheet needs neither a studio nor an
             // engine. The short first name beside the very long second one shows both cases in
             // the same sheet.
             const QList<SheetRow> rows = {
                 {QStringLiteral("addLayer:gallery-camera"), sourceTypeIcon(SourceType::camera), QStringLiteral("Cam 1"),
                  t(sourceTypeLabel(SourceType::camera))},
                 {QStringLiteral("addLayer:gallery-phone"), sourceTypeIcon(SourceType::remoteCamera),
                  QStringLiteral("Téléphone-de-la-régie-arrière-caméra-portée-pour-les-plans-de-coupe-du-chœur-pendant-la-"
                                 "messe-du-dimanche-les-vêpres-et-la-fête-patronale-avec-la-chorale-l-orgue-de-la-tribune-"
                                 "ouest-et-le-baptistère"),
                  t(sourceTypeLabel(SourceType::remoteCamera))},
                 {QStringLiteral("addLayer:new"), QStringLiteral("add"), t("Add a source"), QString()},
             };
             return new ChoiceSheet(t("Add to scene"), rows, nullptr);
         }},
        {QStringLiteral("scene-editor"),
         [](AppServices& s) -> QWidget* {
             auto* page = new SceneEditorScreen(s, sampleScene(s));
             // Selects the last layer so that the page opens with a selection; in the two-layer
             // sample this is index 1, the inset. The check avoids selecting index -1 in a scene
             // without layers.
             if (!page->scene()->layers.isEmpty()) page->select(int(page->scene()->layers.size()) - 1);
             return page;
         }},
    };
}
