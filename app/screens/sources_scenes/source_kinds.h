// The kinds of source the add-source sheet offers, with their one-line descriptions (the icon of
// each kind is sourceTypeIcon).
#pragma once

#include "models/source_type.h"

#include <QList>
#include <QString>

struct OfferedSourceType {
    SourceType type;
    QString description;  // in English; the sheet looks it up
};

// Every type the operator can add, in the sheet's order (the presenter source is not offered).
const QList<OfferedSourceType>& offeredSourceTypes();
