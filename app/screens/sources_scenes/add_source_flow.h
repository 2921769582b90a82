// The shared ways into the source editor: adding a source (pick its type in a sheet, create it
// with the type's default configuration, edit it) and editing one.
#pragma once

#include "models/source_def.h"
#include "screens/sources_scenes/choice_sheet.h"
#include "ui/shell/app_services.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace source_editor {

// The "Add a source" sheet's title and rows as the operator reads them: each type's label and
// description through the text lookup. The flow and the gallery both show these.
QString addSourceSheetTitle();
QList<SheetRow> addSourceSheetRows();

// Opens the "Add a source" sheet over `context`. The answer comes through `done`: the new
// source once its editor has been closed again (also when `context` went away meanwhile), or
// null when the sheet was dismissed, when `context` was gone or for a phone camera (whose
// pairing page opens and which the pairing itself adds).
void addSourceFlow(AppServices& services, QWidget* context, std::function<void(SourcePtr)> done = {});

// The flow after the sheet: what choosing `type` does. Split out so it runs without the sheet.
void addChosenSource(AppServices& services, QWidget* context, std::optional<SourceType> type,
                     std::function<void(SourcePtr)> done);

// Pushes the source editor for `source` on `context`'s navigator; `closed` runs once the
// editor page is gone.
void editSource(AppServices& services, QWidget* context, const SourcePtr& source,
                std::function<void()> closed = {});

}  // namespace source_editor
