// How many connections each address has opened lately that did not pair, to tell a stranger
// that keeps connecting from a phone: every connection adds one to its address's count and a
// pairing takes one off, so a phone counts one while it pairs, however often it pairs again,
// and a stranger counts every connection it makes.
//
// Each count fades in its own address's time: it halves every kHalvingMs after the moment it
// rose from nothing, read as it stands when asked, so there is no moment at which every
// address turns fresh at once. An address that counted one is forgotten 30 s after that
// connection; one that connects again within 30 s of its last connection counts two or more
// on it, and so on while it keeps coming: the halvings run from the moment the count rose from
// nothing, not from the last connection, so one that counted 3 and comes back 38 s after its
// last counts 2. An address so counts one, as a phone does, only once its count has faded to
// nothing: 30 s after a single connection, 60 s after 2 or 3, 90 s after 4 to 7.
//
// One exception for a phone on a crowded network: a connection that asked for the camera and
// was closed to make room for a newcomer while its address counted it alone is taken back, once
// per address in kPardonMs, so that a phone whose try was pushed out after its request was
// read is as fresh as any newcomer at its next try (a try that ran out of time without a hello
// was not pushed out: it counts). Only once: an address pushed out again within those 5
// minutes keeps counting, one more for each try, and a phone trying every 2 s counts 12 to 29
// for as long as it tries.
//
// At most kMaxAddresses are kept (a /18 network, 1.8 MiB of table measured); with the table
// full, one more address first lets go of those that have faded to nothing, then of the eighth
// that count least (of those, the ones counted longest ago), so past 16,384 addresses a
// stranger's addresses are forgotten before they come back. An address not kept counts 0.
#pragma once

#include <QHash>
#include <QString>

class RecentConnections {
public:
    static constexpr qint64 kHalvingMs = 30000;
    static constexpr qint64 kPardonMs = 300000;
    static constexpr int kMaxAddresses = 16384;

    // Times are in milliseconds and never go back.
    // A connection from `address`.
    void opened(const QString& address, qint64 nowMs);
    // A connection from `address` has paired.
    void paired(const QString& address, qint64 nowMs);
    // A connection from `address` that asked for the camera was closed to make room for
    // another: taken back when its address counted it alone and was not pardoned in kPardonMs.
    void pushedOut(const QString& address, qint64 nowMs);
    int count(const QString& address, qint64 nowMs) const;
    // Addresses kept (some may count 0 while a pardon is remembered).
    int addresses() const { return int(entries_.size()); }

private:
    struct Entry {
        qint64 sinceMs = 0;  // counts halve at sinceMs + kHalvingMs, + 2 × kHalvingMs, …
        qint32 count = 0;
        qint32 pardonedAtS = -1;  // in whole seconds: 16 bytes an entry
    };

    // The entry's count as it stands at `nowMs`, the halvings due applied.
    static void fade(Entry& entry, qint64 nowMs);
    static bool pardonRemembered(const Entry& entry, qint64 nowMs);
    // Counts nothing and remembers no pardon: the address can go.
    static bool spent(const Entry& entry, qint64 nowMs);
    void makeRoom(qint64 nowMs);

    QHash<QString, Entry> entries_;
};
