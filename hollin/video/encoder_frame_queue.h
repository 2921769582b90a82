// The encoder's queue of composited frames: at most three NV12 frames waiting for the
// H.264 thread. The compositor thread offers each frame from the frame hook (see
// encoder_frames.h); a frame offered while three wait is dropped and counted with
// video_count_dropped. Frame buffers are recycled, so a steady stream allocates nothing.
//
// Use from the encoder unit:
//   EncoderFrameQueue queue;                           // lives as long as the session
//   video_set_frame_hook(&EncoderFrameQueue::hook, &queue);  // after the threads are ready
//   ... H.264 thread: Nv12Frame f; while (queue.waitTake(f)) { encode(f); queue.recycle(std::move(f)); }
//   queue.interrupt();                                 // the H.264 thread stops waiting
//   video_set_frame_hook(nullptr, nullptr);           // before the queue goes away
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct Nv12Frame {
    std::vector<uint8_t> bytes;  // width x height luma, then height / 2 rows of width bytes U, V
    int width = 0;
    int height = 0;
    int64_t ptsUs = 0;

    uint8_t* luma() { return bytes.data(); }
    uint8_t* chroma() { return bytes.data() + static_cast<size_t>(width) * height; }
};

class EncoderFrameQueue {
public:
    static constexpr int kCapacity = 3;

    // Compositor thread. Copies the I420 planes into an NV12 frame; false (and one dropped
    // frame counted) when three frames already wait.
    bool offer(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride, int width, int height,
               int64_t ptsUs);
    // Encoder thread. Sleeps until a frame waits and moves it out; false (at once, and from
    // then on) once interrupt() was called. The thread wakes only for a frame or the interrupt.
    bool waitTake(Nv12Frame& frame);
    // Any thread: wakes a waitTake and makes every later one answer false.
    void interrupt();
    // Hands a taken frame's buffer back for reuse.
    void recycle(Nv12Frame&& frame);
    int queued() const { return queued_.load(std::memory_order_acquire); }
    void clear();

    // A VideoFrameHook that offers each frame to the queue passed as `user`.
    static void hook(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride, int width,
                     int height, int64_t ptsUs, void* user);

private:
    // Guards frames_ and spare_; nothing else is taken while it is held. Held only to move
    // frames in and out, never while pixels are copied.
    std::mutex lock_;
    std::condition_variable ready_;  // a frame was queued, or the queue was interrupted
    bool interrupted_ = false;
    std::deque<Nv12Frame> frames_;
    std::vector<Nv12Frame> spare_;
    // Length of frames_, written under the lock and read without it: the compositor thread
    // is the only producer, so its unlocked check keeps the queue at kCapacity or fewer.
    std::atomic<int> queued_{0};
};
