#include "services/store/pending_changes.h"

namespace {
// Whether `key` is `tree` or lies under it; every key lies under the empty key.
bool isUnder(const QString& key, const QString& tree) {
    if (tree.isEmpty()) return true;
    return key.size() > tree.size() ? key.startsWith(tree) && key.at(tree.size()) == QLatin1Char('/') : key == tree;
}
}  // namespace

void PendingChanges::set(const QString& key, const QVariant& value) {
    changes_[key].value = value;
}

void PendingChanges::remove(const QString& key) {
    dropUnder(key);
    changes_.insert(key, Change{true, std::nullopt});
}

void PendingChanges::append(const PendingChanges& later) {
    // Every removal of `later` came before the values it holds under the key removed (a removal
    // drops what was pending under it): removals first, then values.
    for (auto it = later.changes_.cbegin(); it != later.changes_.cend(); ++it)
        if (it->removed) remove(it.key());
    for (auto it = later.changes_.cbegin(); it != later.changes_.cend(); ++it)
        if (it->value) set(it.key(), *it->value);
}

void PendingChanges::applyTo(QHash<QString, QVariant>& values) const {
    for (auto it = changes_.cbegin(); it != changes_.cend(); ++it) {
        if (!it->removed) continue;
        const QString& tree = it.key();
        values.removeIf([&](const auto& entry) { return isUnder(entry.key(), tree); });
    }
    for (auto it = changes_.cbegin(); it != changes_.cend(); ++it)
        if (it->value) values.insert(it.key(), *it->value);
}

void PendingChanges::dropUnder(const QString& key) {
    changes_.removeIf([&](const auto& entry) { return isUnder(entry.key(), key); });
}
