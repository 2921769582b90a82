#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>

class MonitorView;
class QLabel;

namespace studio {

class AspectBox;
class FilledButton;

// The monitor block at the top of both layouts: the programme monitor, the preview monitor and
// the TAKE button that swaps them. Wide: preview and TAKE in a column two parts wide beside the
// programme three parts wide; narrow: the programme at full width over preview and TAKE side by
// side. Follows the engine, the studio library and the settings by itself.
class StudioMonitors : public QWidget {
    Q_OBJECT
public:
    StudioMonitors(AppServices& services, bool wide, QWidget* parent = nullptr);

    FilledButton* takeButton() const { return take_; }
    // The live monitors; none without an engine.
    MonitorView* programmeMonitor() const { return programmeView_; }
    MonitorView* previewMonitor() const { return previewView_; }
    QString programmeLabel() const { return programmeLabel_; }
    QString previewLabel() const { return previewLabel_; }

    void refresh();

private:
    AppServices& services_;
    QWidget* programme_ = nullptr;
    QWidget* preview_ = nullptr;
    MonitorView* programmeView_ = nullptr;
    MonitorView* previewView_ = nullptr;
    AspectBox* programmeBox_ = nullptr;
    AspectBox* previewBox_ = nullptr;
    FilledButton* take_ = nullptr;
    QString programmeLabel_;
    QString previewLabel_;
};

}  // namespace studio
