// Changes waiting for the disk are held one per key, and applying them gives what making them in
// turn gives, however the run of changes is split between a write that failed and the changes
// made after it.
#include "services/store/pending_changes.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// One change: a value for the key, or (no value) its removal.
struct Op {
    const char* key;
    const char* value;  // nullptr: remove
};

using Values = QHash<QString, QVariant>;

// What the changes give when made one by one on `values`, the way the store's own map does.
Values madeInTurn(Values values, const std::vector<Op>& ops) {
    for (const Op& op : ops) {
        const QString key = QString::fromUtf8(op.key);
        if (op.value) {
            values.insert(key, QString::fromUtf8(op.value));
            continue;
        }
        values.removeIf([&](const auto& e) { return key.isEmpty() || e.key() == key || e.key().startsWith(key + '/'); });
    }
    return values;
}

PendingChanges held(const std::vector<Op>& ops, size_t from = 0, size_t to = SIZE_MAX) {
    PendingChanges changes;
    for (size_t i = from; i < std::min(to, ops.size()); ++i) {
        if (ops[i].value)
            changes.set(QString::fromUtf8(ops[i].key), QString::fromUtf8(ops[i].value));
        else
            changes.remove(QString::fromUtf8(ops[i].key));
    }
    return changes;
}

TEST(PendingChanges, HoldOnePerKeyAndGiveWhatTheChangesMadeInTurnGive) {
    const Values file{{"a", "0"}, {"a/b", "0"}, {"a/b/c", "0"}, {"ab", "0"}, {"z", "0"}};
    const struct {
        const char* name;
        std::vector<Op> ops;
        qsizetype held;
    } cases[] = {
        {"one key many times", {{"k", "1"}, {"k", "2"}, {"k", "3"}}, 1},
        {"a removal drops what is under it", {{"a/b", "1"}, {"a/b/c", "2"}, {"a", nullptr}}, 1},
        {"a value after a removal keeps the removal", {{"a", nullptr}, {"a", "new"}}, 1},
        {"a key under one removed", {{"a", nullptr}, {"a/b", "back"}}, 2},
        {"a prefix that is no parent", {{"ab", "1"}, {"a", nullptr}}, 2},
        {"a removal under a value", {{"a", "1"}, {"a/b", nullptr}}, 2},
        {"everything removed", {{"x", "1"}, {"a/b", "2"}, {"", nullptr}, {"y", "3"}}, 2},
        {"removed twice", {{"a/b", nullptr}, {"a", nullptr}, {"a/b", "4"}, {"a/b", nullptr}}, 2},
    };
    for (const auto& c : cases) {
        const Values expected = madeInTurn(file, c.ops);
        EXPECT_EQ(held(c.ops).size(), c.held) << c.name;
        // Split anywhere: the first part failed to be written, the rest was made meanwhile.
        for (size_t split = 0; split <= c.ops.size(); ++split) {
            PendingChanges failed = held(c.ops, 0, split);
            failed.append(held(c.ops, split));
            Values applied = file;
            failed.applyTo(applied);
            EXPECT_EQ(applied, expected) << c.name << ", split at " << split;
            // Never more than one per key (a removal may also take in one under it).
            EXPECT_LE(failed.size(), c.held) << c.name << ", split at " << split;
        }
    }
}

TEST(PendingChanges, AThousandChangesOfOneKeyHoldOne) {
    PendingChanges changes;
    for (int i = 0; i < 1000; ++i) {
        PendingChanges later;
        later.set("studio_v1", QString(1000, QChar('a' + i % 26)));
        changes.append(later);
    }
    EXPECT_EQ(changes.size(), 1);
    Values applied;
    changes.applyTo(applied);
    EXPECT_EQ(applied.value("studio_v1").toString(), QString(1000, QChar('a' + 999 % 26)));
}

}  // namespace
