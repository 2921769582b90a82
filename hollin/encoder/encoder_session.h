// The running encoder: an H.264 thread fed with the compositor's frames, an AAC thread fed
// with the mixer's encoder tap, and a watchdog over the H.264 thread's hardware calls. At most
// one session exists; qmx_encoder_start and qmx_encoder_stop (one controlling thread) create
// and end it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "encoder/driver_call_watch.h"
#include "encoder/encoder_thread.h"
#include "platform/encoder/ffmpeg_h264_encoder.h"
#include "video/encoder_frame_queue.h"

enum EncoderThreadState : int32_t {
    kEncoderThreadStarting = 0,
    kEncoderThreadReady = 1,
    kEncoderThreadFailed = -1,
};

struct EncoderSession {
    std::atomic<bool> running{false};
    std::atomic<int32_t> videoState{kEncoderThreadStarting};
    std::atomic<int32_t> audioState{kEncoderThreadStarting};
    // Set once the start has installed the frame hook and reported success.
    std::atomic<bool> started{false};
    // Set by the first failure after which the session cannot go on.
    std::atomic<bool> failed{false};

    EncoderThread videoThread;
    EncoderThread audioThread;
    EncoderThread watchdogThread;

    EncoderFrameQueue frames;   // NV12 frames waiting for the H.264 thread, at most three
    FfmpegH264Encoder encoder;  // the H.264 thread's alone
    DriverCallWatch videoCall;  // the H.264 thread's hardware call in flight

    // The watchdog sleeps on this until the session ends (or, while a hardware encoder is in
    // use, until its next look at the call in flight).
    std::mutex watchLock;
    std::condition_variable watchWake;

    int width = 0;
    int height = 0;
    int fps = 30;
};

// Starts a session on the current canvas (stopping one that exists): 0 when both threads are
// ready, -1 with the reason in the encoder error text.
int encoder_session_start();
// True while a session exists (also a failed one that still waits for its stop).
bool encoder_session_exists();
// The current session, or null. Controlling thread; valid until the next start or stop.
EncoderSession* encoder_session_current();

// Marks the session failed with `errorText`: the error text is written, the threads leave
// their loops, and when the start had already succeeded the encoder stops being active (the
// compositor stops converting frames and the mixer's tap closes). Only the first failure
// counts. Any thread.
void encoder_session_fail(EncoderSession& session, const char* errorText);

// Wakes every thread of the session that sleeps waiting for work, so that it sees `running`
// cleared. Any thread.
void encoder_session_wake_all(EncoderSession& session);

// Set once a hardware encoder stopped responding; later starts try software only.
bool encoder_hardware_disabled();
void encoder_disable_hardware();

// Thread bodies (h264_thread.cpp, aac_thread.cpp, encoder_session.cpp).
void h264_thread(EncoderSession& session);
void aac_thread(EncoderSession& session);
// The compositor's frame hook while a session runs; `user` is the session.
void encoder_on_frame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride, int uvStride, int width,
                      int height, int64_t ptsUs, void* user);
