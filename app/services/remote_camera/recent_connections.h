// How many connections each address has opened lately that did not pair, to tell a stranger
// that keeps connecting from a phone: every connection adds one to its address's count and a
// pairing takes one off, so a phone counts one while it pairs, however often it pairs again,
// and a stranger counts every connection it makes. Every count is halved each kHalvingMs (an
// address that stops connecting is forgotten within a few minutes), so an address counts one,
// as a phone does, only on its first connection since it was last forgotten: at most one such
// connection an address every 30 s. At most kMaxAddresses are counted (a /18 network, under
// 2 MiB of table): a connection from one more halves every count at once, as often as it
// takes for a place to come free, so past 16,384 addresses every address counts one again.
// An address not counted counts 0.
#pragma once

#include <QHash>
#include <QString>

class RecentConnections {
public:
    static constexpr qint64 kHalvingMs = 30000;
    static constexpr int kMaxAddresses = 16384;

    // A connection from `address` at `nowMs`, a time that never goes back.
    void opened(const QString& address, qint64 nowMs);
    // A connection from `address` has paired.
    void paired(const QString& address);
    int count(const QString& address) const { return counts_.value(address); }
    int addresses() const { return int(counts_.size()); }

private:
    // Halves every count, forgetting those that reach 0.
    void halve();

    QHash<QString, int> counts_;
    qint64 nextHalvingMs_ = -1;
};
