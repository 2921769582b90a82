// The core's process-global block: the lifecycle flag and the encoder settings that
// qmx_encoder_start stores and the broadcast worker's live controls read. Zero at load;
// qmx_shutdown zeroes it again. The packet queue keeps its own state (packet_queue.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

inline constexpr size_t kEncoderNameBytes = 128;
inline constexpr size_t kEncoderErrorBytes = 256;

// Every value is a single word that the broadcast worker and the encoder threads read without
// a lock, hence atomic.
struct EncoderSettings {
    std::atomic<int32_t> active{0};           // 1 while a start is under way or a session runs
    std::atomic<int32_t> targetKbps{0};       // current video target; the live control writes it
    std::atomic<int32_t> audioKbps{0};
    std::atomic<int32_t> keyframeSec{0};
    std::atomic<int32_t> cbr{0};              // 1 constant, 0 peak-constrained variable bit rate
    std::atomic<int32_t> preferHw{0};
    std::atomic<int32_t> profile{0};          // 0 baseline, 1 main, 2 high
    std::atomic<int32_t> keyframeRequest{0};  // 1 while a key frame is wanted
};

struct CoreState {
    std::atomic<bool> initialised{false};  // set by the first qmx_init, cleared by qmx_shutdown
    EncoderSettings encoder;
    // Guards name and error while they are rewritten. A leaf lock; never destroyed.
    std::mutex textLock;
    char encoderName[kEncoderNameBytes] = {};
    char encoderError[kEncoderErrorBytes] = {};
};

// The one block of the process. Never destroyed, so a late caller never meets a dead mutex.
CoreState& core_state();

// Zeroes every value of the block (the lock itself stays).
void core_state_reset();
