// Changes of the preference store that are not on disk yet, one entry per key: the key's last
// value, or its removal (with every key under it), or a removal followed by a new value. A key
// changed a thousand times while the disk refuses every write holds one entry, so what waits for
// the disk never grows past the keys that changed.
//
// Keys are paths ("group/key"); removing a key removes every key under it too ("a" also removes
// "a/b"), and drops whatever was pending under it. The empty key stands for the whole file.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

class PendingChanges {
public:
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Adds the changes of `later`, made after these, as if they had been made here in turn.
    void append(const PendingChanges& later);

    // Applies the changes to `values` (every key of a file): removals first, then values.
    void applyTo(QHash<QString, QVariant>& values) const;

    bool isEmpty() const { return changes_.isEmpty(); }
    // How many keys have a change held.
    qsizetype size() const { return changes_.size(); }
    bool contains(const QString& key) const { return changes_.contains(key); }

private:
    struct Change {
        bool removed = false;           // the key and everything under it were removed
        std::optional<QVariant> value;  // then set to this
    };
    void dropUnder(const QString& key);

    QHash<QString, Change> changes_;
};
