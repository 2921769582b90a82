// What the preference store kept aside for a key (the copies named after it, ".bad." and a time).
#pragma once

#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"

#include <optional>

// The copies kept of `key`, oldest first.
inline QStringList keptAside(const QString& key) {
    return keptAsideCopiesOf(key, PreferenceStore::instance().keys());
}

// The text of the newest copy of `key`, or none when nothing was kept.
inline std::optional<QString> keptAsideText(const QString& key) {
    const QStringList copies = keptAside(key);
    if (copies.isEmpty()) return std::nullopt;
    return PreferenceStore::instance().getString(copies.last());
}

// The texts of the newest copy of a list-valued `key`, or none when nothing was kept.
inline std::optional<QStringList> keptAsideList(const QString& key) {
    const QStringList copies = keptAside(key);
    if (copies.isEmpty()) return std::nullopt;
    return PreferenceStore::instance().getStringList(copies.last());
}
