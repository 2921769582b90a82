#include "screens/sources_scenes/live_monitor.h"

#include "services/engine/engine.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/shell/app_services.h"
#include "ui/theme/theme.h"

#include <QLabel>

namespace {

MonitorParams paramsOf(const LiveMonitorSpec& spec) {
    MonitorParams p;
    p.kind = spec.kind;
    p.slot = spec.slot;
    p.fps = spec.fps;
    p.maxWidth = spec.maxWidth;
    p.label = spec.label;
    p.guides = spec.guides;
    p.borderColor = spec.border;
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
    void apply(const LiveMonitorSpec& spec) {
        setText(spec.label);
        const DeckColors& c = theme::deck();
        setStyleSheet(QStringLiteral("background: black; color: white; border: 2px solid %1; border-radius: 12px;")
                          .arg(QColor::fromRgba(spec.border.value_or(c.line)).name()));
        setMaximumWidth(spec.maxWidth);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w * 9 / 16; }
};

}  // namespace

QWidget* makeLiveMonitor(AppServices& services, const LiveMonitorSpec& spec, QWidget* parent) {
    QWidget* monitor = nullptr;
    if (services.engine) {
        monitor = new MonitorView(services.engine->native(), paramsOf(spec), parent, services.clock);
    } else {
        auto* box = new MonitorBox(parent);
        box->apply(spec);
        monitor = box;
    }
    monitor->setObjectName(QStringLiteral("liveMonitor"));
    return monitor;
}

void setLiveMonitorSpec(QWidget* monitor, const LiveMonitorSpec& spec) {
    if (auto* view = qobject_cast<MonitorView*>(monitor))
        view->setParams(paramsOf(spec));
    else if (auto* box = dynamic_cast<MonitorBox*>(monitor))
        box->apply(spec);
}
