/*
 * Carries frames from the compositor thread to the encoder thread, converting each to NV12 on the
 * way in. Pixel work happens on a frame owned by one thread alone, and the lock covers just the
 * moves between the waiting list, the spare list and the caller.
 */
#include "video/encoder_frame_queue.h"

#include <utility>

#include "video/encoder_frames.h"
#include "video/pixel_convert.h"

bool EncoderFrameQueue::offer(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride,
                              int width, int height, int64_t ptsUs) {
    if (!y || !u || !v || width < 2 || height < 2) return false;
    // Checked before the conversion so that a dropped frame costs no pixel work. The consumer can
    // only shorten the queue meanwhile, so a stale count may drop a frame but cannot overfill it.
    if (queued_.load(std::memory_order_acquire) >= kCapacity) {
        video_count_dropped();
        return false;
    }
    Nv12Frame frame;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!spare_.empty()) {
            frame = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    frame.width = width & ~1;
    frame.height = height & ~1;
    frame.ptsUs = ptsUs;
    // For 1280 x 720 this is 1382400 bytes; a spare of that size is reused without allocating.
    frame.bytes.resize(static_cast<size_t>(frame.width) * frame.height * 3 / 2);
    i420_to_nv12(y, yStride, u, v, uvStride, frame.width, frame.height, frame.luma(), frame.width, frame.chroma(),
                 frame.width);
    {
        std::lock_guard<std::mutex> guard(lock_);
        frames_.push_back(std::move(frame));
        queued_.store(static_cast<int>(frames_.size()), std::memory_order_release);
    }
    ready_.notify_one();
    return true;
}

void EncoderFrameQueue::interrupt() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
    }
    ready_.notify_all();
}

bool EncoderFrameQueue::waitTake(Nv12Frame& frame) {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [this] { return interrupted_ || !frames_.empty(); });
    // Tested before the list, so frames still waiting at an interrupt are not delivered.
    if (interrupted_) return false;
    if (!frame.bytes.empty()) spare_.push_back(std::move(frame));
    frame = std::move(frames_.front());
    frames_.pop_front();
    queued_.store(static_cast<int>(frames_.size()), std::memory_order_release);
    return true;
}

void EncoderFrameQueue::recycle(Nv12Frame&& frame) {
    if (frame.bytes.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (spare_.size() < static_cast<size_t>(kCapacity)) spare_.push_back(std::move(frame));
    // Clears the size left behind by the move, or frees the buffer when enough spares are kept.
    frame = Nv12Frame();
}

// The interrupted state survives this, so waitTake still answers false afterwards.
void EncoderFrameQueue::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.clear();
    spare_.clear();
    queued_.store(0, std::memory_order_release);
}

void EncoderFrameQueue::hook(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride,
                             int width, int height, int64_t ptsUs, void* user) {
    if (user) static_cast<EncoderFrameQueue*>(user)->offer(y, u, v, yStride, uvStride, width, height, ptsUs);
}
