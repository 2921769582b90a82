// One video source slot: the newest picture of one thing the studio can show. A source keeps
// exactly one picture; every push replaces it. Pictures are RGBA (straight alpha), rows of
// width * 4 bytes with no padding.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "video/pixel_buffer.h"

constexpr int kVideoSourceCount = 32;
constexpr int kVideoSourceNameBytes = 64;
constexpr int kColourSourceKind = 4;
constexpr int kColourFillWidth = 16;
constexpr int kColourFillHeight = 9;

struct VideoSource {
    std::atomic<bool> active{false};
    std::atomic<int> kind{0};
    char name[kVideoSourceNameBytes] = {};

    // Guards pixels, scratch, opaque, uniform, generation and the writes of width, height,
    // lastPictureUs and pictures. Taken after the scene lock when both are held (the
    // compositor and source grabs); no other lock is taken while it is held.
    std::mutex lock;
    PixelBuffer pixels;
    PixelBuffer scratch;
    bool opaque = false;
    bool uniform = false;  // a colour fill: every pixel the same
    // Counts creations of the slot and stored pictures, so that a YUV push converting
    // without the lock can tell whether the slot or its picture changed meanwhile.
    uint64_t creationCount = 0;
    uint64_t storeCount = 0;

    // Written under the lock, read without it by the size and statistics queries.
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int64_t> lastPictureUs{0};
    std::atomic<uint32_t> pictures{0};

    // Settings written without the lock; the next push or frame reads them.
    std::atomic<int> rotationDeg{0};
    std::atomic<bool> mirror{false};
    std::atomic<float> scrollPxPerS{0.0f};
    std::atomic<bool> scrollWraps{false};
    std::atomic<double> scrollStartS{0.0};
};

// The slot of an id 0 to 31, used or not; nullptr for any other id.
VideoSource* video_source_slot(int id);
// The slot when the id is valid and the slot is in use; nullptr otherwise.
VideoSource* video_source_used(int id);

// Clears every slot (start-up) or destroys every used slot (shutdown).
void video_sources_reset();
void video_sources_destroy_all();
