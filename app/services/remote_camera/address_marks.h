// A set of IPv4 addresses that holds any number of them in bounded memory: one bit an address,
// in blocks of 65,536 (8 KiB) made as the first address of each block is marked. The ranges the
// phone-camera link hears from (loopback, 10/8, 172.16/12, 192.168/16) fill 529 blocks, 4.1 MiB,
// at the very most. Anything that is not an IPv4 address is kept by its text, up to
// kMaxOtherAddresses of them.
#pragma once

#include <QBitArray>
#include <QHash>
#include <QSet>
#include <QString>

class AddressMarks {
public:
    static constexpr int kMaxOtherAddresses = 4096;

    bool contains(const QString& address) const;
    void insert(const QString& address);
    void remove(const QString& address);
    void clear();

private:
    QHash<quint32, QBitArray> blocks_;  // by the address's upper 16 bits
    QSet<QString> others_;
};
