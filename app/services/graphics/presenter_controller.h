// The one object that puts presenter content on screen: a song, a Bible verse, pictures or a
// typed heading and text. It writes the content into three drawn studio sources (the lower third,
// the presenter source and the ticker), creating them, and a full-canvas scene "Presenter" for
// the presenter source, the first time an operation needs them; then it stages the content on
// the preview or puts it on air through the engine. It never draws anything itself.
//
// What is on screen is read from the studio model: a lower third is on air while its "visible"
// is true, full-screen content while the presenter scene is the programme. `live` follows the
// model on every studio change, so a TAKE in the studio shows up here without a call. `live` is
// true only when the content really is on air; when going on air did not work, `offAirReason`
// says why.
//
// Everything runs on the UI event loop; changed() is emitted synchronously (listeners may call
// back into the controller, which emits again inside their call).
#pragma once

#include "services/graphics/presenter/bible.h"
#include "services/graphics/presenter/bible_text.h"
#include "services/graphics/presenter/pdf_deck.h"
#include "services/graphics/presenter/presenter_slide.h"
#include "services/graphics/presenter/song.h"
#include "services/graphics/presenter_mode.h"
#include "services/graphics/presenter_text.h"

#include "models/scene.h"
#include "models/source_def.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class Engine;
class StudioLibrary;

class PresenterController : public QObject {
    Q_OBJECT
public:
    static inline const QString kGoLiveDirectlyKey = QStringLiteral("presenter.goLiveDirectly");
    static inline const QString kSongDisplayKey = QStringLiteral("presenter.songDisplay");
    static inline const QString kVerseDisplayKey = QStringLiteral("presenter.verseDisplay");
    static inline const QString kPresenterSceneName = QStringLiteral("Presenter");

    static constexpr qint64 kLowerThirdArgb = 0xFFFFBF00;
    static inline const QString kLowerThirdStyle = QStringLiteral("modern");
    static constexpr qint64 kPresenterBgArgb = 0xFF0A0704;
    static constexpr qint64 kTickerArgb = 0xFF120D07;
    static constexpr int kTickerSpeed = 120;

    // Why content meant for air is not there (shown by the presenter panel).
    static inline const QString kEngineNotStarted =
        QStringLiteral("The studio engine has not started, so the presentation cannot go on air yet.");
    static inline const QString kSceneNotReady =
        QStringLiteral("The engine is still setting up the presenter scene; it goes on air as soon as it is ready.");
    static inline const QString kSceneNotShown = QStringLiteral("The engine could not show the presenter scene.");

    // Reads the three preferences once the event loop runs (then notifies); follows `library`'s
    // changes for its whole life. The Bible is the application's one unless another is given.
    PresenterController(Engine& engine, StudioLibrary& library, Bible* bible = nullptr, QObject* parent = nullptr);

    // --- state ---
    StudioLibrary& library() const { return library_; }
    Engine& engine() const { return engine_; }
    // The Bible the controller reads verses from (the screens search and parse in the same one).
    Bible& bible() const { return bible_; }
    PresenterMode mode() const { return mode_; }
    PresenterContentKind kind() const { return kind_; }
    PresenterMode songDisplay() const { return songDisplay_; }
    PresenterMode verseDisplay() const { return verseDisplay_; }
    bool goLiveDirectly() const { return goLiveDirectly_; }
    // The scene that was on programme when the controller last took the presenter scene itself.
    const std::optional<QString>& returnSceneId() const { return returnSceneId_; }
    bool live() const { return live_; }
    // Empty unless the last attempt to go on air did not get there.
    const QString& offAirReason() const { return offAirReason_; }
    const QString& manualHeading() const { return manualHeading_; }
    const QString& manualText() const { return manualText_; }
    const std::optional<Song>& song() const { return song_; }
    int slideIndex() const { return slideIndex_; }
    const QList<PresenterSlide>& slides() const { return slides_; }
    const std::optional<BibleRef>& verse() const { return verse_; }
    const QStringList& images() const { return images_; }
    int imageIndex() const { return imageIndex_; }

    // --- status (no side effects) ---
    bool lowerThirdOnAir() const;
    bool fullScreenOnAir() const;
    bool fullScreenInPreview() const;
    // A lower third that is only staged does not count.
    bool anythingUp() const;
    std::optional<PresenterSlide> currentSlide() const;
    QString heading() const;
    QString text() const;
    bool hasContent() const;
    // The first scene showing the first presenter source; never creates anything.
    ScenePtr presenterScene() const;
    // Where returning from full screen goes: the remembered scene while it exists and is not the
    // presenter scene, else the first other scene.
    ScenePtr activeScene() const;

    // --- showing and hiding ---
    void goLive();
    void hide();
    // "End presentation": hide, and forget the content.
    void endBroadcast();
    void setMode(PresenterMode mode);
    void setSongDisplay(PresenterMode mode);
    void setVerseDisplay(PresenterMode mode);
    void setGoLiveDirectly(bool on);

    // --- content and navigation ---
    void loadSong(const Song& song);
    void loadVerse(const BibleRef& ref);
    void loadImages(const QStringList& paths);
    // The pictures of an imported PDF as the slide deck; the controller holds the deck, and with
    // it its files, while it shows or stages it.
    void loadDeck(const PdfDeckPtr& deck);
    void setWriteup(const QString& heading, const QString& text);
    void next();
    void previous();
    void goToSlide(int index);
    bool hasNext() const;
    bool hasPrevious() const;
    // Completes once the translation is loaded and the shown verse follows it; fails, changing
    // nothing, when the translation cannot be loaded.
    QFuture<void> selectTranslation(const QString& id);

    // --- ticker items and lower-third look ---
    // None of these getters creates a source.
    QList<TickerItem> tickerItems() const;
    // There are items and the ticker is switched on.
    bool tickerOnAir() const;
    QString lowerThirdStyle() const;
    qint64 lowerThirdColor() const;
    QString lowerThirdLogoPath() const;
    void addTickerItem(const QString& text, const QString& title = {});
    void removeTickerItem(int index);
    void setLowerThirdStyle(const QString& style);
    void setLowerThirdColor(qint64 argb);
    // None removes the logo.
    void setLowerThirdLogo(const std::optional<QString>& path);

signals:
    void changed();

private:
    void notify() { emit changed(); }
    void readPreferences();
    void syncLiveFromSource();

    // Finders; the first three create what is missing.
    SourcePtr firstOfType(SourceType type) const;
    SourcePtr lowerThirdSource();
    SourcePtr tickerSource();
    SourcePtr presenterSource();
    // The presenter scene, made again when the presenter source exists but no scene shows it.
    ScenePtr ensurePresenterScene();
    ScenePtr addPresenterScene(const SourcePtr& presenter);

    void refresh();
    void showFullScreen();
    void takeDownLowerThird();
    void takeFullScreen();
    void stageFullScreen();
    void stageLowerThird(const SourcePtr& lowerThird);
    void returnFromFullScreen();
    void leaveMode();
    void switchModeFor(PresenterMode mode);
    void applyDisplay(PresenterMode mode);
    void retryAfterMirroring();
    void settleLive();
    void hideContentOffAir();
    // Leaves out of the picture deck the files that have gone from disk since they were loaded,
    // keeping the picture shown when it is still there. False when no picture is left.
    bool dropGonePictures();
    // Takes the picture deck down when none of its files is left; false when it was.
    bool picturesLeft();

    Engine& engine_;
    StudioLibrary& library_;
    Bible& bible_;

    PresenterMode mode_ = PresenterMode::lowerThird;
    PresenterContentKind kind_ = PresenterContentKind::none;
    PresenterMode songDisplay_ = PresenterMode::lowerThird;
    PresenterMode verseDisplay_ = PresenterMode::lowerThird;
    bool goLiveDirectly_ = false;
    std::optional<QString> returnSceneId_;
    bool live_ = false;
    QString offAirReason_;
    QString manualHeading_;
    QString manualText_;
    std::optional<Song> song_;
    int slideIndex_ = 0;
    QList<PresenterSlide> slides_;
    std::optional<BibleRef> verse_;
    QStringList images_;
    int imageIndex_ = 0;
    // The imported deck images_ comes from, when it does.
    PdfDeckPtr deck_;
    // The pictures of images_ that were on disk when they were loaded: those that go away are
    // left out of the deck.
    QSet<QString> picturesOnDisk_;

    // Work waiting for the engine to mirror what the controller just created: the presenter
    // scene to take, or the lower third to stage. Cleared by anything that takes content down.
    std::optional<QString> pendingTake_;
    bool pendingStage_ = false;
    bool retryScheduled_ = false;
};
