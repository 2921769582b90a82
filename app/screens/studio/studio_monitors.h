#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>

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
    QString programmeLabel() const { return programmeLabel_; }
    QString previewLabel() const { return previewLabel_; }

    void refresh();

private:
    AppServices& services_;
    AspectBox* programme_ = nullptr;
    AspectBox* preview_ = nullptr;
    FilledButton* take_ = nullptr;
    QString programmeLabel_;
    QString previewLabel_;
};

}  // namespace studio
