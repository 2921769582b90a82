#include "services/engine/graphics_output.h"

#include "hollin_bindings/hollin.h"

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

}  // namespace

GraphicsOutput& GraphicsOutput::native() {
    static NativeGraphicsOutput output;
    return output;
}
