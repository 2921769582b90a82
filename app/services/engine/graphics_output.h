// Where the engine's drawn graphics land: the native sources, layers and scrolling of the core.
// The graphics controls reach the core only through this seam, so what they push can be
// watched (tests and benchmarks wrap the core's port and record every push on the way through).
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>

class NativeCore;

class GraphicsOutput {
public:
    virtual ~GraphicsOutput() = default;

    // Pushes a w x h picture whose colours are already straight (not premultiplied) alpha.
    virtual bool push(int source, const QByteArray& rgba, int w, int h) = 0;
    // Looping horizontal scroll of a source's picture, pixels per second.
    virtual void setScroll(int source, double pixelsPerSecond) = 0;
    // A new native overlay source, or a negative number when every slot is taken.
    virtual int createOverlaySource(const QString& name) = 0;
    virtual void destroySource(int source) = 0;
    virtual void removeLayer(int scene, int layer) = 0;
    // The size of the picture the source holds now.
    virtual QSize sourceSize(int source) = 0;

    // The running core.
    static GraphicsOutput& native();
    // The engine's core seam.
    static std::unique_ptr<GraphicsOutput> over(NativeCore& core);
};
