// The ticker's strip and its heading plate. The strip is drawn once per configuration (off the
// UI thread; 10-50 ms for a long strip) and scrolled by the core; the heading plate at its left
// shows the title of the item passing next to it, checked five times a second and drawn only
// when that title changes. Only the newest strip drawing is pushed, and a heading only while its
// title is still the one on show.
#pragma once

#include "services/engine/clock.h"
#include "services/engine/graphics_hooks.h"
#include "services/engine/graphics_output.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVector>
#include <map>
#include <memory>
#include <optional>

class TickerControl : public QObject {
    Q_OBJECT
public:
    static constexpr double kHeightShare = 0.075;
    static constexpr double kDefaultSpeed = 120.0;  // pixels a second on a 1920 wide canvas
    static constexpr int kHeadPollMs = 200;

    TickerControl(Clock& clock, GraphicsOutput& output, const GraphicsHooks& hooks, QObject* parent = nullptr);
    ~TickerControl() override;

    // The ticker's configuration changed: draws and pushes the strip, sets its scrolling and
    // brings the heading plate up to date. Finishes when all of that is done (or dropped).
    QFuture<void> configure(const SourcePtr& source, int slot);
    // Drops the heading plate: its timer, layers and native source.
    void dropHead(const QString& tickerId);
    // The ticker left the studio.
    void forget(const QString& tickerId);

    // For the overlay layout: the heading plate's native source and width (0 without one).
    std::optional<int> headSlot(const QString& tickerId) const;
    int headWidth(const QString& tickerId) const;
    QString headTitle(const QString& tickerId) const;
    double speed(const QString& tickerId) const;

    int height() const;

signals:
    void stripPushed(const QString& tickerId, int width, int height);
    void headPushed(const QString& tickerId, const QString& title);

private:
    struct Info {
        double passW = 1.0;
        QVector<TickerSpan> spans;
        double speed = 0.0;
        int stripW = 0;
        qint64 t0Ms = 0;  // monotonic start of the scrolling
    };
    struct State {
        quint64 stripDrawings = 0;
        std::optional<Info> info;
        std::optional<int> headSlot;
        int headWidth = 0;
        std::optional<QString> headTitle;
        std::unique_ptr<Timer> headTimer;
    };

    // `width`: the heading plate's width for the strip just pushed (0 without titles).
    QFuture<void> syncHead(const SourcePtr& source, int h, int width);
    QFuture<void> pushHead(const QString& id, int h);

    Clock& clock_;
    GraphicsOutput& output_;
    const GraphicsHooks& hooks_;
    std::map<QString, State> states_;
};
