/*
 * Marks and looks up addresses by number, so one written as plain or mapped IPv4 shares a single
 * mark, while other text is matched exactly as spelled.
 */
#include "services/remote_camera/address_marks.h"

#include <QHostAddress>
#include <optional>

namespace {

constexpr int kBlockBits = 1 << 16;

// The address as a number, when it is IPv4 (plain or mapped).
std::optional<quint32> ipv4Of(const QString& address) {
    bool ok = false;
    const quint32 v4 = QHostAddress(address).toIPv4Address(&ok);
    return ok ? std::optional<quint32>(v4) : std::nullopt;
}

}  // namespace

bool AddressMarks::contains(const QString& address) const {
    const std::optional<quint32> v4 = ipv4Of(address);
    if (!v4) return others_.contains(address);
    const auto block = blocks_.constFind(*v4 >> 16);
    return block != blocks_.constEnd() && block->testBit(int(*v4 & 0xFFFF));
}

void AddressMarks::insert(const QString& address) {
    const std::optional<quint32> v4 = ipv4Of(address);
    if (!v4) {
        // Once full, a new address is dropped silently and contains() stays false for it.
        if (others_.size() < kMaxOtherAddresses) others_.insert(address);
        return;
    }
    QBitArray& block = blocks_[*v4 >> 16];
    // operator[] makes an empty array for a new block; setBit() needs it sized first.
    if (block.isEmpty()) block.resize(kBlockBits);
    block.setBit(int(*v4 & 0xFFFF));
}

void AddressMarks::remove(const QString& address) {
    const std::optional<quint32> v4 = ipv4Of(address);
    if (!v4) {
        others_.remove(address);
        return;
    }
    const auto block = blocks_.find(*v4 >> 16);
    // The block keeps its memory even with no bit left; clear() releases it.
    if (block != blocks_.end()) block->clearBit(int(*v4 & 0xFFFF));
}

void AddressMarks::clear() {
    blocks_.clear();
    others_.clear();
}
