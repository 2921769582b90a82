/*
 * Keeps one fading count per address in a hash table. No timer runs: opened(), paired(),
 * pushedOut() and count() first apply the halvings due since the entry was last touched, so a
 * stored count may be out of date until fade() has run on it. Entries that are spent go when their
 * address pairs or when makeRoom() needs the space.
 */
#include "services/remote_camera/recent_connections.h"

#include <algorithm>
#include <limits>
#include <vector>

void RecentConnections::fade(Entry& entry, qint64 nowMs) {
    if (entry.count == 0 || nowMs < entry.sinceMs + kHalvingMs) return;
    const qint64 halvings = (nowMs - entry.sinceMs) / kHalvingMs;
    // After 31 halvings any count is 0.
    entry.count = halvings >= 31 ? 0 : entry.count >> halvings;
    // Moves on by whole halvings only, keeping the remainder. A count of 5 begun at 0 and read at
    // 70,000 ms has had two: it becomes 1, and sinceMs 60,000, so the next is due at 90,000.
    entry.sinceMs += halvings * kHalvingMs;
}

bool RecentConnections::pardonRemembered(const Entry& entry, qint64 nowMs) {
    // A negative pardonedAtS means no pardon was given. Both sides are in whole seconds, as the
    // entry stores them.
    return entry.pardonedAtS >= 0 && nowMs / 1000 - entry.pardonedAtS < kPardonMs / 1000;
}

bool RecentConnections::spent(const Entry& entry, qint64 nowMs) {
    return entry.count == 0 && !pardonRemembered(entry, nowMs);
}

void RecentConnections::opened(const QString& address, qint64 nowMs) {
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        if (entries_.size() >= kMaxAddresses) makeRoom(nowMs);
        it = entries_.insert(address, Entry{});
    }
    Entry& entry = it.value();
    fade(entry, nowMs);
    // Its own halvings begin as it rises from nothing.
    if (entry.count == 0) entry.sinceMs = nowMs;
    // Stays at the largest int rather than overflowing.
    if (entry.count < std::numeric_limits<int>::max()) ++entry.count;
}

void RecentConnections::paired(const QString& address, qint64 nowMs) {
    const auto it = entries_.find(address);
    if (it == entries_.end()) return;
    fade(it.value(), nowMs);
    // The count may have faded to 0 before the pairing came, and it must not go below.
    if (it->count > 0) --it->count;
    if (spent(it.value(), nowMs)) entries_.erase(it);
}

void RecentConnections::pushedOut(const QString& address, qint64 nowMs) {
    const auto it = entries_.find(address);
    if (it == entries_.end()) return;
    Entry& entry = it.value();
    fade(entry, nowMs);
    // Above 1 the address has other recent connections, and at 0 there is nothing to take back.
    // The entry stays with count 0 so that the pardon is remembered.
    if (entry.count != 1 || pardonRemembered(entry, nowMs)) return;
    entry.count = 0;
    entry.pardonedAtS = qint32(nowMs / 1000);
}

int RecentConnections::count(const QString& address, qint64 nowMs) const {
    const auto it = entries_.constFind(address);
    if (it == entries_.constEnd()) return 0;
    // Faded on a copy, so asking changes nothing in the table.
    Entry entry = it.value();
    fade(entry, nowMs);
    return entry.count;
}

void RecentConnections::makeRoom(qint64 nowMs) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        fade(it.value(), nowMs);
        if (spent(it.value(), nowMs))
            it = entries_.erase(it);
        else
            ++it;
    }
    // Dropping the spent entries was enough; addresses that still count are let go only when it
    // was not.
    if (entries_.size() < kMaxAddresses) return;
    // The eighth that count least, of equal counts those counted longest ago: one pass over the
    // table for every 2,048 new addresses.
    struct Rank {
        int count;
        qint64 sinceMs;
        bool operator<(const Rank& o) const { return count != o.count ? count < o.count : sinceMs < o.sinceMs; }
    };
    std::vector<Rank> ranks;
    ranks.reserve(size_t(entries_.size()));
    for (const Entry& e : std::as_const(entries_)) ranks.push_back({e.count, e.sinceMs});
    const size_t letGo = ranks.size() / 8;
    // Puts the entry ranked letGo in its sorted place without sorting the rest; with 16,384
    // entries that is index 2,048, so at most 2,048 rank below the bound.
    std::nth_element(ranks.begin(), ranks.begin() + qsizetype(letGo), ranks.end());
    const Rank bound = ranks[letGo];
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (Rank{it->count, it->sinceMs} < bound)
            it = entries_.erase(it);
        else
            ++it;
    }
    // Many alike at the bound: the first of them go until an eighth has.
    for (auto it = entries_.begin(); it != entries_.end() && entries_.size() > kMaxAddresses - qsizetype(letGo);) {
        // The pass above removed all below the bound, so this takes only entries equal to it.
        // Without it, a table of equal ranks would lose none and stay full.
        if (!(bound < Rank{it->count, it->sinceMs}))
            it = entries_.erase(it);
        else
            ++it;
    }
}
