// Mirrors the studio model into the native core: one native source per studio source (of the
// kind its type needs), fed by its capture, its picture, its colour or its drawing; every
// scene's layers rebuilt; the overlay types laid out on the overlay scene (-2) drawn over
// programme and preview; the programme and preview scenes set; the cameras that programme and
// preview show started. Also the operations the screens use to start, stop and inspect sources.
//
// One mirroring runs at a time: a change that arrives while one runs marks it to run again
// when it ends, and every caller's future completes once the studio as it then stands has been
// mirrored. A source's configuration is remembered only once it has been applied, so a picture
// that did not decode or a camera that did not start is tried again at the next mirroring.
// Drawn pictures reach the core only while their source still has the native source the work
// started with.
//
// The class is written in three files: studio_mirror.cpp (runs, sources, scenes, programme),
// studio_mirror_captures.cpp (cameras and screen captures), studio_mirror_overlay.cpp (the
// overlay scene).
#pragma once

#include "models/scene.h"
#include "models/source_def.h"
#include "services/engine/engine_context.h"
#include "services/engine/overlay_layout.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A ticker's heading plate: the native source holding it and its width in pixels.
struct TickerHead {
    int nativeSource = -1;
    int widthPx = 0;
};

// What mirroring asks of the on-screen graphics; each hook may be left empty.
struct MirrorHooks {
    // Draws a lowerThird, ticker or clock source into its native source (redraw, animate in
    // or out); the future completes when the picture is pushed.
    std::function<QFuture<void>(const SourcePtr& source, int nativeId)> configureGraphic;
    // The heading plate of a ticker source, none when it has none.
    std::function<std::optional<TickerHead>(const QString& sourceId)> tickerHead;
    // A source left the studio (its native source is already gone).
    std::function<void(const QString& sourceId)> sourceRemoved;
};

class StudioMirror : public QObject {
    Q_OBJECT
public:
    static constexpr int kOverlayScene = -2;
    static constexpr int kPreviewOverlayScene = -3;
    static constexpr int kMaxSources = 32;
    static constexpr int kMaxScenes = 32;
    static constexpr int kMaxLayers = 24;
    static inline const QString kSourceNotReady = QStringLiteral("Source not ready");
    static inline const QString kCameraFailed = QStringLiteral("Camera could not start");
    static inline const QString kScreenFailed = QStringLiteral("Screen capture could not start");
    static inline const QString kImageFailed = QStringLiteral("Could not open the image");
    static inline const QString kTooManySources =
        QStringLiteral("Not shown: the studio can show at most 32 sources");
    static inline const QString kTooManyScenes =
        QStringLiteral("Not shown: the studio can show at most 32 scenes");
    static inline const QString kTooManyLayers =
        QStringLiteral("Only the first 24 layers of this scene are shown");

    explicit StudioMirror(EngineContext& context, QObject* parent = nullptr);
    ~StudioMirror() override;

    // Mirrors the studio as it stands; nothing while the core is not running.
    QFuture<void> sync();
    bool isSyncing() const { return running_; }
    // Forgets every applied configuration, so the next mirroring configures every source again.
    void clearConfigCache() { configCache_.clear(); }

    // Native ids.
    std::optional<int> slotOf(const QString& sourceId) const;
    std::optional<int> sceneSlotOf(const QString& sceneId) const;
    std::optional<QString> deckSource() const { return deckSource_; }
    std::optional<int> deckSlot() const;
    // The native source whose picture the source shows: its own, except that every video-file
    // source shows the one media deck (the first video-file source carries the deck's pictures).
    std::optional<int> pictureSlotOf(const QString& sourceId) const;

    // Sources.
    QFuture<std::optional<QString>> startSource(const SourcePtr& source);
    void stopSource(const SourcePtr& source);
    QFuture<void> switchCamera(const SourcePtr& source);
    bool isSourceRunning(const SourcePtr& source) const;
    void markRemoteCameraFrame(const QString& sourceId);
    // Starts the cameras on visible layers of the programme and preview scenes.
    void ensureCamerasForProgram();

    // Ready-to-show texts: per source id, and per scene id for a scene that is not (fully) shown.
    const QHash<QString, QString>& sourceErrors() const { return sourceErrors_; }
    const QHash<QString, QString>& sceneErrors() const { return sceneErrors_; }
    void setSourceError(const QString& sourceId, const QString& text);
    void clearSourceError(const QString& sourceId);

    // The scene the engine last put on the native programme.
    std::optional<QString> shownProgramme() const { return shownProgramme_; }
    void setShownProgramme(const QString& sceneId) { shownProgramme_ = sceneId; }

    // Pushes a picture with straight alpha into the source's native source, only while the
    // source still has that native source. False when it was dropped or refused.
    bool pushPicture(const QString& sourceId, int nativeId, const RgbaImage& straight);
    // A premultiplied picture made straight, once, right before its push (safe on any thread).
    static RgbaImage straightened(RgbaImage premultiplied);

    // The overlay scene.
    void syncOverlayScene();
    // Lays an overlay source out on `targetScene`, replacing its previous layer there and the
    // layer of its ticker heading; `layerMap` (the overlay scene's by default) keeps the layer.
    void layoutOverlay(const SourcePtr& source, int nativeId, int pictureW, int pictureH,
                       int targetScene = kOverlayScene, QHash<QString, int>* layerMap = nullptr,
                       std::optional<bool> forcedVisible = std::nullopt);
    QHash<QString, int>& overlayLayers() { return overlayLayers_; }
    // Heading key ("<native scene>:<source id>") to the heading plate's layer.
    QHash<QString, int>& tickerHeadLayers() { return tickerHeadLayers_; }
    std::optional<int> bumperLayer() const { return bumperLayer_; }
    const std::optional<QString>& channelLogoPath() const { return channelLogoPath_; }
    void setChannelLogoPath(const std::optional<QString>& path) { channelLogoPath_ = path; }

    MirrorHooks& hooks() { return hooks_; }

private:
    void runOnce();
    void afterSources();
    void finishRun();
    void removeGoneSources();
    QFuture<void> mirrorSources();
    void mirrorScenes();
    void rebuildScene(const SceneDef& scene, int nativeScene);
    void setProgrammeAndPreview();

    QFuture<void> configureSource(const SourcePtr& source, int nativeId);
    QString configKey(const SourceDef& source) const;
    void forgetConfig(const QString& sourceId, const QString& key);
    QFuture<void> pushWhenDrawn(const QString& sourceId, int nativeId, const QString& key,
                                QFuture<std::optional<RgbaImage>> drawing, const QString& failure);

    std::optional<QString> startCamera(const SourcePtr& source, int nativeId);
    std::optional<QString> startScreen(const SourcePtr& source, int nativeId);
    std::optional<QString> screenChoiceProblem(const SourceDef& source);
    void stopCapture(const QString& sourceId);
    void setSceneError(const QString& sceneId, const QString& text);
    void clearSceneError(const QString& sceneId);

    EngineContext& ctx_;
    MirrorHooks hooks_;

    // Source id to native source, in the order the native sources were made.
    QList<QString> slotOrder_;
    QHash<QString, int> slots_;
    // The type of the studio source each native source was made for: a capture is stopped by
    // it even when the studio record is already gone.
    QHash<QString, SourceType> slotTypes_;
    QHash<QString, int> sceneSlots_;
    QHash<QString, QString> configCache_;
    QHash<QString, QString> sourceErrors_;
    QHash<QString, QString> sceneErrors_;
    QSet<QString> runningCaptures_;
    QSet<QString> startingCameras_;
    QHash<QString, qint64> remoteFrames_;  // source id to the clock's milliseconds
    std::optional<QString> deckSource_;
    std::optional<QString> shownProgramme_;
    QHash<QString, int> overlayLayers_;
    QHash<QString, int> tickerHeadLayers_;
    std::optional<int> bumperLayer_;
    std::optional<QString> channelLogoPath_;

    bool running_ = false;
    bool again_ = false;
    std::shared_ptr<QPromise<void>> pending_;
};
