#include "screens/sources_scenes/live_monitor.h"

#include "ui/shell/app_services.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Stands in for the monitor view until it is part of the build: a black 16:9 box with the label.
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

QWidget* makeLiveMonitor(AppServices&, const LiveMonitorSpec& spec, QWidget* parent) {
    auto* box = new MonitorBox(parent);
    box->setObjectName(QStringLiteral("liveMonitor"));
    box->apply(spec);
    return box;
}

void setLiveMonitorSpec(QWidget* monitor, const LiveMonitorSpec& spec) {
    if (auto* box = dynamic_cast<MonitorBox*>(monitor)) box->apply(spec);
}
