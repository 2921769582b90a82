// A growing byte buffer for pictures: it only grows, never shrinks, and reports a failed
// allocation instead of throwing, so a push or a reconfiguration can keep what it had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

class PixelBuffer {
public:
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t capacityBytes() const { return capacityBytes_; }

    // Makes room for at least `bytes`; the content is kept only when no growth is needed.
    // False when the allocation fails (the old buffer then stays as it was).
    bool reserve(size_t bytes) {
        if (bytes <= capacityBytes_ && bytes_) return true;
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]);
        if (!grown) return false;
        bytes_ = std::move(grown);
        capacityBytes_ = bytes;
        return true;
    }

    // Allocates exactly `bytes`, zero-filled; false (and empty) when the allocation fails.
    bool allocateZeroed(size_t bytes) {
        release();
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]());
        if (!fresh) return false;
        bytes_ = std::move(fresh);
        capacityBytes_ = bytes;
        return true;
    }

    void release() {
        bytes_.reset();
        capacityBytes_ = 0;
    }

    void swap(PixelBuffer& other) {
        std::swap(bytes_, other.bytes_);
        std::swap(capacityBytes_, other.capacityBytes_);
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacityBytes_ = 0;
};
