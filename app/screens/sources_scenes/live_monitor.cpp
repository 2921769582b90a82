/*
 * Makes a live picture widget for a target and re-aims it later, so that callers need not know
 * which of two widget kinds they hold. With an engine it is a MonitorView fed with translated
 * parameters, without one a labelled box that shows no picture. The choice is made once, at
 * creation; setLiveMonitorTarget finds the kind again by casting.
 */
#include "screens/sources_scenes/live_monitor.h"

#include "services/engine/engine.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/shell/app_services.h"
#include "ui/theme/theme.h"

#include <QLabel>

namespace {

MonitorParams paramsOf(const LiveMonitorTarget& target) {
    MonitorParams p;
    p.kind = target.kind;
    p.slot = target.slot;
    p.fps = target.fps;
    p.maxWidth = target.maxWidth;
    p.label = target.label;
    p.guides = target.guides;
    p.borderColor = target.border;
    return p;
}

// Without an engine (the gallery before it hands one) there is no core to grab from: a black
// 16:9 box with the label.
class MonitorBox : public QLabel {
public:
    explicit MonitorBox(QWidget* parent) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        setMinimumHeight(180);
    }
    void apply(const LiveMonitorTarget& target) {
        setText(target.label);
        const DeckColors& c = theme::deck();
        // name() writes #rrggbb, so the alpha of the border colour plays no part here.
        setStyleSheet(QStringLiteral("background: black; color: white; border: 2px solid %1; border-radius: 12px;")
                          .arg(QColor::fromRgba(target.border.value_or(c.line)).name()));
        setMaximumWidth(target.maxWidth);
    }
    bool hasHeightForWidth() const override { return true; }
    // A width of 640 gives a height of 360; the division rounds down.
    int heightForWidth(int w) const override { return w * 9 / 16; }
};

}  // namespace

QWidget* makeLiveMonitor(AppServices& services, const LiveMonitorTarget& target, QWidget* parent) {
    QWidget* monitor = nullptr;
    if (services.engine) {
        monitor = new MonitorView(services.engine->native(), paramsOf(target), parent, services.clock);
    } else {
        auto* box = new MonitorBox(parent);
        box->apply(target);
        monitor = box;
    }
    monitor->setObjectName(QStringLiteral("liveMonitor"));
    return monitor;
}

void setLiveMonitorTarget(QWidget* monitor, const LiveMonitorTarget& target) {
    // MonitorBox has no Q_OBJECT of its own, so it takes a dynamic_cast. Null or another widget is
    // left as it is.
    if (auto* view = qobject_cast<MonitorView*>(monitor))
        view->setParams(paramsOf(target));
    else if (auto* box = dynamic_cast<MonitorBox*>(monitor))
        box->apply(target);
}
