// Monitor pictures: publishing the newest programme and preview pictures and the grabs the
// application's monitors make of them (or of one source).
#include "video/monitor_buffers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "hollin.h"
#include "video/compositor.h"
#include "video/video_source.h"

namespace {

constexpr int kMonitorProgramme = 0;
constexpr int kMonitorSource = 2;

bool anyReader(const MonitorSet& set) {
    for (int count : set.readers) {
        if (count > 0) return true;
    }
    return false;
}

}  // namespace

void monitor_reset_locked(MonitorState& state) {
    state.programme = MonitorSet();
    state.preview = MonitorSet();
}

std::unique_lock<std::mutex> monitor_lock_idle(MonitorState& state) {
    std::unique_lock<std::mutex> guard(state.displayLock);
    while (anyReader(state.programme) || anyReader(state.preview)) {
        guard.unlock();
        core_sleep_ms(1);
        guard.lock();
    }
    return guard;
}

const uint8_t* monitor_publish(MonitorState& state, MonitorSet& set, PixelBuffer* slots, PixelBuffer& picture) {
    std::lock_guard<std::mutex> guard(state.displayLock);
    int slot = -1;
    for (int i = 0; i < kMonitorSlotCount && slot < 0; ++i) {
        if (i != set.latest && set.readers[i] == 0) slot = i;
    }
    // Every slot but the newest is being read (several grabs at once): keep the newest.
    if (slot < 0) return picture.data();
    // No grab reads this slot (no readers, not the newest), and grabs find the slots' buffers
    // only under the display lock, so the exchange is safe here.
    slots[slot].swap(picture);
    set.latest = slot;
    ++set.published;
    return slots[slot].data();
}

void grab_scale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight) {
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        std::memcpy(dst, src, static_cast<size_t>(srcWidth) * srcHeight * 4);
        return;
    }
    const uint32_t stepX = static_cast<uint32_t>(static_cast<float>(srcWidth) / static_cast<float>(dstWidth) * 65536.0f);
    const uint32_t stepY = static_cast<uint32_t>(static_cast<float>(srcHeight) / static_cast<float>(dstHeight) * 65536.0f);
    // Every row takes the same columns: they are worked out once per grab.
    thread_local std::vector<uint32_t> columns;
    columns.resize(static_cast<size_t>(dstWidth));
    uint64_t fx = stepX / 2;
    for (int col = 0; col < dstWidth; ++col, fx += stepX) {
        columns[static_cast<size_t>(col)] = static_cast<uint32_t>(std::min<uint64_t>(fx >> 16, static_cast<uint64_t>(srcWidth - 1)));
    }
    const uint32_t* column = columns.data();
    const size_t outRowBytes = static_cast<size_t>(dstWidth) * 4;
    uint64_t fy = stepY / 2;
    uint64_t previousRow = UINT64_MAX;
    for (int row = 0; row < dstHeight; ++row, fy += stepY) {
        const uint64_t srcRow = std::min<uint64_t>(fy >> 16, static_cast<uint64_t>(srcHeight - 1));
        uint8_t* out = dst + static_cast<size_t>(row) * outRowBytes;
        if (srcRow == previousRow) {
            // Enlarging repeats a row: the one just made is copied.
            std::memcpy(out, out - outRowBytes, outRowBytes);
            continue;
        }
        previousRow = srcRow;
        const uint8_t* in = src + srcRow * static_cast<size_t>(srcWidth) * 4;
        for (int col = 0; col < dstWidth; ++col) {
            std::memcpy(out + static_cast<size_t>(col) * 4, in + static_cast<size_t>(column[col]) * 4, 4);
        }
    }
}

extern "C" QMX_API int qmx_monitor_grab(int target, int source, uint32_t* rgba, int w, int h) {
    Compositor& c = video_compositor();
    if (!video_compositor_started() || !rgba || w < 1 || h < 1) return -1;
    uint8_t* out = reinterpret_cast<uint8_t*>(rgba);

    if (target == kMonitorSource) {
        VideoSource* s = video_source_used(source);
        if (!s) return -1;
        std::lock_guard<std::mutex> guard(s->lock);
        const int width = s->width.load(std::memory_order_relaxed);
        const int height = s->height.load(std::memory_order_relaxed);
        if (!s->active.load() || !s->pixels.data() || width < 1 || height < 1) return -1;
        grab_scale(s->pixels.data(), width, height, out, w, h);
        return 1;
    }

    MonitorState& state = c.monitors;
    const bool programme = target == kMonitorProgramme;
    MonitorSet& set = programme ? state.programme : state.preview;
    int slot = -1;
    uint32_t published = 0;
    const uint8_t* picture = nullptr;
    int width = 0;
    int height = 0;
    {
        std::lock_guard<std::mutex> guard(state.displayLock);
        if (set.published == 0 || set.latest < 0) return -1;
        slot = set.latest;
        ++set.readers[slot];
        published = set.published;
        // The slots are swapped only while no grab reads (monitor_lock_idle).
        picture = (programme ? c.buffers.programmeSlots : c.buffers.previewSlots)[slot].data();
        width = c.buffers.width;
        height = c.buffers.height;
    }
    grab_scale(picture, width, height, out, w, h);
    std::lock_guard<std::mutex> guard(state.displayLock);
    --set.readers[slot];
    const int result = published != set.lastGrabbed ? 1 : 0;
    set.lastGrabbed = published;
    return result;
}
