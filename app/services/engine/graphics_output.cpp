/*
 * Offers one graphics interface over two routes into the core: the static Hollin calls, or a
 * NativeCore object passed in by the caller. Both classes forward each call unchanged and keep no
 * state about sources or layers, so slots and layer numbers mean whatever the core behind them
 * says.
 */
#include "services/engine/graphics_output.h"

#include "hollin_bindings/hollin.h"
#include "services/engine/native_core.h"

namespace {

class NativeGraphicsOutput final : public GraphicsOutput {
public:
    bool push(int source, const QByteArray& rgba, int w, int h) override {
        return Hollin::sourcePushRgba(source, rgba, w, h);
    }
    void setScroll(int source, double pixelsPerSecond) override { Hollin::sourceSetScroll(source, pixelsPerSecond); }
    int createOverlaySource(const QString& name) override { return Hollin::sourceCreate(SourceKind::overlay, name); }
    void destroySource(int source) override { Hollin::sourceDestroy(source); }
    void removeLayer(int scene, int layer) override { Hollin::layerRemove(scene, layer); }
    QSize sourceSize(int source) override { return {Hollin::sourceWidth(source), Hollin::sourceHeight(source)}; }
};

class CoreGraphicsOutput final : public GraphicsOutput {
public:
    // Keeps only a reference, so the core must outlive this object.
    explicit CoreGraphicsOutput(NativeCore& core) : core_(core) {}
    bool push(int source, const QByteArray& rgba, int w, int h) override { return core_.sourcePushRgba(source, rgba, w, h); }
    void setScroll(int source, double pixelsPerSecond) override { core_.sourceSetScroll(source, pixelsPerSecond); }
    int createOverlaySource(const QString& name) override { return core_.sourceCreate(SourceKind::overlay, name); }
    void destroySource(int source) override { core_.sourceDestroy(source); }
    void removeLayer(int scene, int layer) override { core_.layerRemove(scene, layer); }
    QSize sourceSize(int source) override { return {core_.sourceWidth(source), core_.sourceHeight(source)}; }

private:
    NativeCore& core_;
};

}  // namespace

// The caller owns the result and must drop it before the core goes.
std::unique_ptr<GraphicsOutput> GraphicsOutput::over(NativeCore& core) {
    return std::make_unique<CoreGraphicsOutput>(core);
}

// One shared instance, built on the first call and kept until the program ends.
GraphicsOutput& GraphicsOutput::native() {
    static NativeGraphicsOutput output;
    return output;
}
