// The core's graphics port with a tap: everything goes to the real core, and every push is
// recorded with its picture so a test can check what reached the native sources and in which
// order.
#pragma once

#include "services/engine/graphics_output.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct RecordedPush {
    int source = -1;
    QByteArray rgba;
    int w = 0;
    int h = 0;
};

class RecordingOutput final : public GraphicsOutput {
public:
    bool push(int source, const QByteArray& rgba, int w, int h) override {
        pushes.push_back({source, rgba, w, h});
        return GraphicsOutput::native().push(source, rgba, w, h);
    }
    void setScroll(int source, double pixelsPerSecond) override {
        lastScroll = pixelsPerSecond;
        GraphicsOutput::native().setScroll(source, pixelsPerSecond);
    }
    int createOverlaySource(const QString& name) override {
        created.push_back(name);
        return GraphicsOutput::native().createOverlaySource(name);
    }
    void destroySource(int source) override {
        destroyed.push_back(source);
        GraphicsOutput::native().destroySource(source);
    }
    void removeLayer(int scene, int layer) override {
        removedLayers.push_back({scene, layer});
        GraphicsOutput::native().removeLayer(scene, layer);
    }
    QSize sourceSize(int source) override { return GraphicsOutput::native().sourceSize(source); }

    int pushesTo(int source) const {
        int n = 0;
        for (const RecordedPush& p : pushes) n += p.source == source;
        return n;
    }

    std::vector<RecordedPush> pushes;
    std::vector<QString> created;
    std::vector<int> destroyed;
    std::vector<std::pair<int, int>> removedLayers;
    double lastScroll = 0.0;
};
