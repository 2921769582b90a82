/*
 * Turns the current presenter content into source settings and scene changes in the studio.
 * Content changes end in refresh(), which writes the text or picture into the sources and then, by
 * mode, shows either the lower third or the presenter scene, staged or on air depending on
 * goLiveDirectly_. Whether something is on air is read back from the library, and
 * syncLiveFromSource() keeps live_ and the off-air reason in step with it. Work the engine cannot
 * do yet waits in pendingTake_ and pendingStage_ for one retry after mirroring. A mode has to be
 * left before mode_ changes, since leaveMode() decides by the old value what to take down.
 */
#include "services/graphics/presenter_controller.h"

#include "services/engine/engine.h"
#include "services/store/preference_store.h"
#include "services/store/studio_library.h"

#include <QJsonArray>
#include <QTimer>
#include <algorithm>

namespace {

// Scenes are compared by id, and a null on either side answers false, so a missing presenter scene
// never counts as being on programme or preview.
bool isScene(const ScenePtr& scene, const ScenePtr& other) { return scene && other && scene->id == other->id; }

}  // namespace

PresenterController::PresenterController(Engine& engine, StudioLibrary& library, Bible* bible, QObject* parent)
    : QObject(parent), engine_(engine), library_(library), bible_(bible ? *bible : Bible::instance()) {
    // The direct connection updates live_ inside the library's own signal, before the call that
    // emitted it goes on.
    connect(&library_, &StudioLibrary::changed, this, &PresenterController::syncLiveFromSource, Qt::DirectConnection);
    QTimer::singleShot(0, this, &PresenterController::readPreferences);
}

void PresenterController::readPreferences() {
    const PreferenceStore& prefs = PreferenceStore::instance();
    // A preference that was never stored counts as off. The display modes read below leave mode_
    // alone; they apply when a song or verse is next loaded.
    goLiveDirectly_ = prefs.getBool(kGoLiveDirectlyKey).value_or(false);
    songDisplay_ = presenter_mode::fromStored(prefs.getString(kSongDisplayKey));
    verseDisplay_ = presenter_mode::fromStored(prefs.getString(kVerseDisplayKey));
    notify();
}

// --- status ---

bool PresenterController::lowerThirdOnAir() const {
    const QList<SourcePtr> sources = library_.sources();
    // Any visible lower third counts, including one the operator added, not just the first one
    // that refresh() writes to.
    return std::any_of(sources.begin(), sources.end(), [](const SourcePtr& s) {
        return s->type == SourceType::lowerThird && s->get<bool>("visible", false);
    });
}

bool PresenterController::fullScreenOnAir() const { return isScene(presenterScene(), library_.programScene()); }

bool PresenterController::fullScreenInPreview() const { return isScene(presenterScene(), library_.previewScene()); }

bool PresenterController::anythingUp() const { return lowerThirdOnAir() || fullScreenOnAir() || fullScreenInPreview(); }

std::optional<PresenterSlide> PresenterController::currentSlide() const {
    switch (kind_) {
    case PresenterContentKind::song:
        if (slideIndex_ >= 0 && slideIndex_ < slides_.size()) return slides_.at(slideIndex_);
        return std::nullopt;
    case PresenterContentKind::verse:
        if (verse_) return bible_.slideFor(*verse_);
        return std::nullopt;
    // Pictures and typed text have no slide; heading() and text() handle the typed kind before
    // they ask for one.
    default:
        return std::nullopt;
    }
}

QString PresenterController::heading() const {
    if (kind_ == PresenterContentKind::manual) return manualHeading_;
    const std::optional<PresenterSlide> slide = currentSlide();
    return slide ? presenter_text::heading(*slide) : QString();
}

QString PresenterController::text() const {
    if (kind_ == PresenterContentKind::manual) return manualText_;
    const std::optional<PresenterSlide> slide = currentSlide();
    return slide ? presenter_text::oneLine(slide->text) : QString();
}

bool PresenterController::hasContent() const {
    return currentSlide() || !heading().isEmpty() || !text().isEmpty() ||
           (kind_ == PresenterContentKind::images && !images_.isEmpty());
}

// --- finding and creating the sources ---

SourcePtr PresenterController::firstOfType(SourceType type) const {
    for (const SourcePtr& source : library_.sources()) {
        if (source->type == type) return source;
    }
    return nullptr;
}

SourcePtr PresenterController::lowerThirdSource() {
    if (SourcePtr found = firstOfType(SourceType::lowerThird)) return found;
    return library_.addSource(SourceType::lowerThird, QJsonObject{{"argb", kLowerThirdArgb}, {"style", kLowerThirdStyle}});
}

SourcePtr PresenterController::tickerSource() {
    if (SourcePtr found = firstOfType(SourceType::ticker)) return found;
    return library_.addSource(SourceType::ticker, QJsonObject{{"text", QString()},
                                                              {"items", QJsonArray()},
                                                              {"argb", kTickerArgb},
                                                              {"speed", kTickerSpeed},
                                                              {"visible", false}});
}

SourcePtr PresenterController::presenterSource() {
    if (SourcePtr found = firstOfType(SourceType::presenter)) return found;
    // The source comes first because the scene's layer refers to it by id.
    const SourcePtr created = library_.addSource(SourceType::presenter, QJsonObject{{"bgArgb", kPresenterBgArgb}});
    addPresenterScene(created);
    return created;
}

ScenePtr PresenterController::addPresenterScene(const SourcePtr& presenter) {
    LayerDef layer;
    layer.source = presenter->id;
    layer.x = 0.0;
    layer.y = 0.0;
    layer.w = 1.0;
    layer.h = 1.0;
    layer.opacity = 1.0;
    layer.fit = static_cast<int>(LayerFit::contain);
    layer.visible = true;
    return library_.addScene(kPresenterSceneName, {layer});
}

// The scene is recognised by a layer that uses the presenter source, not by its name, so renaming
// it does no harm.
ScenePtr PresenterController::presenterScene() const {
    const SourcePtr presenter = firstOfType(SourceType::presenter);
    if (!presenter) return nullptr;
    for (const ScenePtr& scene : library_.scenes()) {
        for (const LayerDef& layer : scene->layers) {
            if (layer.source == presenter->id) return scene;
        }
    }
    return nullptr;
}

ScenePtr PresenterController::ensurePresenterScene() {
    // This may create the source together with its scene, in which case the search below finds
    // that scene and no second one is made.
    const SourcePtr presenter = presenterSource();
    if (ScenePtr found = presenterScene()) return found;
    // The operator deleted the scene: full-screen content would never show without it.
    return addPresenterScene(presenter);
}

ScenePtr PresenterController::activeScene() const {
    const ScenePtr presenter = presenterScene();
    const QList<ScenePtr> scenes = library_.scenes();
    // The remembered id may belong to a scene deleted since, or to one that now shows the
    // presenter source; both fall through to the first other scene. Null means that no other scene
    // exists.
    if (returnSceneId_) {
        for (const ScenePtr& scene : scenes) {
            if (scene->id == *returnSceneId_ && !isScene(scene, presenter)) return scene;
        }
    }
    for (const ScenePtr& scene : scenes) {
        if (!isScene(scene, presenter)) return scene;
    }
    return nullptr;
}

// --- following the studio ---

void PresenterController::syncLiveFromSource() {
    const bool now = lowerThirdOnAir() || fullScreenOnAir();
    bool changedState = now != live_;
    live_ = now;
    // Only the current mode's content counts here: a visible strip does not clear the reason why
    // full-screen content is missing. Once the content is up, for instance through a TAKE in the
    // studio, the waiting take is dropped so the retry does not repeat it.
    const bool contentUp = mode_ == PresenterMode::fullScreen ? fullScreenOnAir() : lowerThirdOnAir();
    if (contentUp && !offAirReason_.isEmpty()) {
        offAirReason_.clear();
        pendingTake_.reset();
        changedState = true;
    }
    if (changedState) notify();
}

// Does not notify; the callers do so once their other state is settled.
void PresenterController::settleLive() { live_ = lowerThirdOnAir() || fullScreenOnAir(); }

// --- the refresh step ---

// Full-screen content replaces the strip and goes to air or to preview, unless it is already on air.
void PresenterController::showFullScreen() {
    takeDownLowerThird();
    // A scene already on programme shows the edited source, so no new take is needed.
    if (fullScreenOnAir()) return;
    if (goLiveDirectly_) {
        takeFullScreen();
        notify();
    } else {
        stageFullScreen();
    }
}

// Writes the content first and shows it afterwards, so what goes up is already current. Content
// already on air in the right mode is simply updated in place by the source edit.
void PresenterController::refresh() {
    if (kind_ == PresenterContentKind::images) {
        if (images_.isEmpty() || !picturesLeft()) return;
        const SourcePtr presenter = presenterSource();
        const QString path = images_.at(std::clamp(imageIndex_, 0, int(images_.size()) - 1));
        library_.editSource(presenter, [&](SourceDef& s) {
            // The text fields are emptied along with setting the picture, and the text branch
            // below empties the picture path, because the presenter source is shared and would
            // keep the previous content's values.
            s.config.insert("imagePath", path);
            s.config.insert("heading", QString());
            s.config.insert("body", QString());
            s.config.insert("reference", QString());
        });
        showFullScreen();
        return;
    }

    const QString head = heading();
    const QString body = text();
    // With nothing to write, the sources keep their settings and nothing is staged or taken.
    if (head.isEmpty() && body.isEmpty()) return;
    const std::optional<PresenterSlide> slide = currentSlide();

    const SourcePtr presenter = presenterSource();
    library_.editSource(presenter, [&](SourceDef& s) {
        s.config.insert("imagePath", QString());
        s.config.insert("heading", slide ? slide->label : head);
        s.config.insert("body", slide ? slide->text : body);
        s.config.insert("reference", slide ? slide->reference : QString());
    });
    // The strip is written in full-screen mode too, so setMode() can go live in the other mode
    // without writing the content again. It gets the text on one line, while the presenter source
    // gets the slide's text as it stands.
    const SourcePtr lowerThird = lowerThirdSource();
    const presenter_text::LowerThirdScales scales = presenter_text::scalesFor(kind_);
    library_.editSource(lowerThird, [&](SourceDef& s) {
        s.config.insert("title", head);
        s.config.insert("subtitle", body);
        s.config.insert("titleScale", scales.title);
        s.config.insert("subScale", scales.sub);
    });

    if (mode_ == PresenterMode::fullScreen) {
        showFullScreen();
        return;
    }

    // The presenter scene has to leave before the strip goes up, or it would still cover the
    // programme or preview.
    if (fullScreenOnAir() || fullScreenInPreview()) returnFromFullScreen();
    if (lowerThirdOnAir()) return;
    if (goLiveDirectly_) {
        // A stage still waiting for the mirroring is cancelled, since the strip now goes to air
        // instead.
        pendingStage_ = false;
        engine_.pushPresenterLive(lowerThird);
        settleLive();
        notify();
    } else {
        stageLowerThird(lowerThird);
    }
}

// --- putting up and taking down ---

void PresenterController::takeDownLowerThird() {
    pendingStage_ = false;
    for (const SourcePtr& source : library_.sources()) {
        if (source->type != SourceType::lowerThird) continue;
        // Only visible strips are edited, which spares the library needless changes, but the
        // preview is cleared for every one, as a staged strip is not marked visible.
        if (source->get<bool>("visible", false)) {
            library_.editSource(source, [](SourceDef& s) { s.config.insert("visible", false); });
        }
        engine_.clearPresenterPreview(source);
    }
}

void PresenterController::takeFullScreen() {
    const ScenePtr scene = ensurePresenterScene();
    if (!scene) return;
    const ScenePtr programme = library_.programScene();
    // Remembered before the take replaces the programme. The presenter scene itself is never
    // stored, as returning to it would lead nowhere.
    if (programme && !isScene(programme, scene)) returnSceneId_ = programme->id;
    engine_.take(scene);
    // Success is judged by what the library now has on programme, not by the call having been
    // made.
    if (isScene(library_.programScene(), scene)) {
        pendingTake_.reset();
        offAirReason_.clear();
    } else if (!engine_.ready()) {
        offAirReason_ = kEngineNotStarted;
    } else {
        // A scene made a moment ago reaches the engine with its next mirroring.
        offAirReason_ = kSceneNotReady;
        pendingTake_ = scene->id;
        retryAfterMirroring();
    }
    settleLive();
}

void PresenterController::stageFullScreen() {
    if (const ScenePtr scene = ensurePresenterScene()) engine_.preview(scene);
}

void PresenterController::stageLowerThird(const SourcePtr& lowerThird) {
    // With the engine not started there is no retry, only this one call.
    engine_.stagePresenterPreview(lowerThird);
    // A lower third made a moment ago has no native source until the engine mirrors it.
    if (engine_.ready() && !engine_.slotOf(lowerThird->id)) {
        pendingStage_ = true;
        retryAfterMirroring();
    }
}

void PresenterController::retryAfterMirroring() {
    // One mirroring serves both kinds of waiting work, because the flags are read when it
    // completes; anything taken down in the meantime has cleared them.
    if (retryScheduled_) return;
    retryScheduled_ = true;
    engine_.mirror().sync().then(this, [this] {
        // Cleared before the work, so that a listener called from here can schedule another round.
        retryScheduled_ = false;
        bool touched = false;
        if (pendingTake_) {
            const QString id = *pendingTake_;
            pendingTake_.reset();
            const ScenePtr scene = presenterScene();
            // The scene may have been deleted or made anew while waiting; a different id means the
            // take no longer applies.
            if (scene && scene->id == id && !fullScreenOnAir()) {
                engine_.take(scene);
                // The engine's own message for this scene is preferred, with the general one as
                // fallback. There is no second retry.
                if (!fullScreenOnAir()) offAirReason_ = engine_.sceneErrors().value(id, kSceneNotShown);
                settleLive();
                touched = true;
            }
        }
        if (pendingStage_) {
            pendingStage_ = false;
            const SourcePtr lowerThird = firstOfType(SourceType::lowerThird);
            // The mode may have changed, or the strip gone to air, since the stage was requested.
            if (lowerThird && mode_ == PresenterMode::lowerThird && !lowerThirdOnAir()) {
                engine_.stagePresenterPreview(lowerThird);
                touched = true;
            }
        }
        if (touched) notify();
    });
}

void PresenterController::returnFromFullScreen() {
    pendingTake_.reset();
    const ScenePtr presenter = presenterScene();
    if (!presenter) return;
    const ScenePtr back = activeScene();
    // Without another scene to go back to, the presenter scene stays on programme.
    if (isScene(library_.programScene(), presenter) && back) engine_.take(back);
    if (isScene(library_.previewScene(), presenter)) {
        // Read again after the take above. With scene A on programme, whether it was there already
        // or was just taken, the preview changes from the presenter scene to A as well.
        const ScenePtr programme = library_.programScene();
        engine_.preview(isScene(programme, presenter) ? back : programme);
    }
}

// Writes no content itself: it relies on the last refresh() having filled the sources, and returns
// without creating any when there is nothing to show.
void PresenterController::goLive() {
    if (!hasContent()) return;
    if (mode_ == PresenterMode::fullScreen) {
        takeFullScreen();
    } else {
        pendingStage_ = false;
        engine_.pushPresenterLive(lowerThirdSource());
        settleLive();
    }
    notify();
}

// Keeps the content and the mode, so goLive() can bring the same thing back. It does not notify;
// each caller does after its own changes.
void PresenterController::hideContentOffAir() {
    // Waiting work is cancelled first, or a retry could put the content back up after it was taken
    // down.
    pendingTake_.reset();
    pendingStage_ = false;
    live_ = false;
    offAirReason_.clear();
    takeDownLowerThird();
    returnFromFullScreen();
}

void PresenterController::hide() {
    hideContentOffAir();
    notify();
}

void PresenterController::endBroadcast() {
    hideContentOffAir();
    live_ = false;
    kind_ = PresenterContentKind::none;
    song_.reset();
    verse_.reset();
    images_.clear();
    // Released only after the content has come down, because the deck keeps its picture files
    // available. The song's slides may stay, since kind_ none keeps them from being used.
    deck_.reset();
    manualHeading_.clear();
    manualText_.clear();
    notify();
}

// --- modes and preferences ---

void PresenterController::leaveMode() {
    // Must run while mode_ still holds the mode being left. For the strip only the preview is
    // cleared; callers hide a visible one beforehand.
    if (mode_ == PresenterMode::fullScreen) {
        returnFromFullScreen();
        return;
    }
    pendingStage_ = false;
    for (const SourcePtr& source : library_.sources()) {
        if (source->type == SourceType::lowerThird) engine_.clearPresenterPreview(source);
    }
}

void PresenterController::setMode(PresenterMode mode) {
    if (mode == mode_) return;
    // Noted before hide() makes it false. A strip on air is hidden, the mode changes, and goLive()
    // takes the presenter scene, even with goLiveDirectly_ off. Content that was not on air goes
    // through refresh() and follows that preference.
    const bool wasOnAir = lowerThirdOnAir() || fullScreenOnAir();
    if (wasOnAir) hide();
    leaveMode();
    mode_ = mode;
    notify();
    if (wasOnAir) {
        goLive();
    } else {
        refresh();
    }
}

// Unlike setMode() it puts nothing back up, because the caller is about to load new content. With
// goLiveDirectly_ off, a song replacing a verse on air is therefore only staged if the mode
// changes, but updates in place if it does not.
void PresenterController::switchModeFor(PresenterMode mode) {
    if (mode == mode_) return;
    if (lowerThirdOnAir() || fullScreenOnAir()) hide();
    leaveMode();
    mode_ = mode;
}

void PresenterController::applyDisplay(PresenterMode mode) {
    // The mode can already match although the preference just changed, for instance after
    // setMode() was called by itself.
    if (mode == mode_) {
        refresh();
    } else {
        setMode(mode);
    }
}

void PresenterController::setSongDisplay(PresenterMode mode) {
    songDisplay_ = mode;
    PreferenceStore::instance().setString(kSongDisplayKey, presenter_mode::storedName(mode));
    notify();
    // With other content loaded the choice is only stored, and the next loadSong() applies it.
    if (kind_ == PresenterContentKind::song) applyDisplay(mode);
}

void PresenterController::setVerseDisplay(PresenterMode mode) {
    verseDisplay_ = mode;
    PreferenceStore::instance().setString(kVerseDisplayKey, presenter_mode::storedName(mode));
    notify();
    if (kind_ == PresenterContentKind::verse) applyDisplay(mode);
}

void PresenterController::setGoLiveDirectly(bool on) {
    if (on == goLiveDirectly_) return;
    goLiveDirectly_ = on;
    PreferenceStore::instance().setBool(kGoLiveDirectlyKey, on);
    notify();
    // Switching it on sends staged content to air at once; switching it off leaves what is on air
    // alone.
    if (on && hasContent() && !live_) goLive();
}
