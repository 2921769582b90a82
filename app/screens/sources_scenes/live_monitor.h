// The live pictures of the source and scene editors.
#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>
#include <optional>

struct AppServices;

struct LiveMonitorTarget {
    int kind = 0;  // 0 programme, 1 preview, 2 one source
    int slot = -1;
    int fps = 10;
    int maxWidth = 640;
    QString label;
    bool guides = false;
    std::optional<QRgb> border;
};

// A 16:9 live monitor for the target (objectName "liveMonitor"); re-aimed with setLiveMonitorTarget.
QWidget* makeLiveMonitor(AppServices& services, const LiveMonitorTarget& target, QWidget* parent);
void setLiveMonitorTarget(QWidget* monitor, const LiveMonitorTarget& target);
