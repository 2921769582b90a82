// How the sources and scenes screens present each kind of source: its icon, and the kinds the
// add-source sheet offers with their one-line descriptions.
#pragma once

#include "models/source_type.h"

#include <QList>
#include <QString>

// The Material icon that marks the type wherever sources are listed.
QString sourceTypeIcon(SourceType type);

struct OfferedSourceType {
    SourceType type;
    QString description;  // shown as written, in both languages
};

// Every type the operator can add, in the sheet's order (the presenter source is not offered).
const QList<OfferedSourceType>& offeredSourceTypes();
