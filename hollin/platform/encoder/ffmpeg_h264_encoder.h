// One H.264 encoder of FFmpeg's libavcodec (libx264 or a hardware one), opened for the
// canvas and fed with NV12 frames. Used by the H.264 thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;

struct H264Params {
    int width = 0;
    int height = 0;
    int fps = 30;
    int kbps = 2500;
    int keyframeSec = 2;
    bool cbr = false;
    int profile = 1;  // 0 baseline, 1 main, 2 high
    int threads = 0;  // libx264's slice threads; 0: x264_slice_threads for this machine and picture
};

// libx264's threads for live work: one slice thread for every 1280 x 720 x 60 pixels a second
// (so 720p30 and 720p60 get one, 1080p30 two), never more than half the cores, from 1 to 4.
// Every thread added costs CPU in hand-offs and thinner slices: at 720p30 one thread takes
// about a sixth less CPU than four and encodes a frame in about 6 ms. At 1080p30 one thread
// already spends most of each frame's interval encoding on a loaded machine, so a second one
// keeps frames from queuing; FFmpeg's own choice (one and a half per core) costs about a third
// more CPU.
int x264_slice_threads(int cores, int width, int height, int fps);

struct H264Packet {
    const uint8_t* data = nullptr;
    int size = 0;
    bool key = false;
    int64_t ptsUs = 0;
    int64_t dtsUs = 0;
};

using H264PacketSink = std::function<void(const H264Packet&)>;

enum class H264EncodeResult {
    ok,        // the frame went in; every packet ready was handed to the sink
    rejected,  // the encoder refused this frame; the next one may go in
    broken,    // the encoder cannot deliver any more output
};

class FfmpegH264Encoder {
public:
    FfmpegH264Encoder() = default;
    ~FfmpegH264Encoder();
    FfmpegH264Encoder(const FfmpegH264Encoder&) = delete;
    FfmpegH264Encoder& operator=(const FfmpegH264Encoder&) = delete;

    // Opens the encoder named `codecName` (an FFmpeg encoder name). False, with the reason
    // logged, when it is not built in or refuses to open here.
    bool open(const char* codecName, const H264Params& params);
    bool isOpen() const { return ctx_ != nullptr; }
    const std::string& name() const { return name_; }
    bool hardware() const { return hardware_; }
    int appliedKbps() const { return appliedKbps_; }
    // Whether frames lend the caller's bytes to the encoder instead of being copied (libx264).
    bool borrowsFrames() const { return borrowFrames_; }

    // Changes the mean bit rate from the next frame on (with constant bit rate the maximum
    // follows). Encoders that cannot change it while running keep their old rate.
    void setBitrate(int kbps);

    // Encodes one NV12 frame (width x height luma, then interleaved U, V rows) taken at ptsUs;
    // forceKey makes it a key frame. Packets come out in decode order through `sink`.
    H264EncodeResult encode(const uint8_t* nv12, int64_t ptsUs, bool forceKey, const H264PacketSink& sink);

    // Frees the encoder; frames still inside it are discarded, not emitted.
    void close();

private:
    bool uploadToHardware(AVFrame* frame);
    bool receiveAll(const H264PacketSink& sink);
    bool warmUp();
    void releaseBorrowed(AVBufferRef* borrowed);
    int64_t usForIndex(int64_t index, int64_t fallbackUs) const;

    static constexpr int kPtsSlots = 128;

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* hwFrame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVBufferRef* hwDevice_ = nullptr;
    std::string name_;
    bool hardware_ = false;
    bool cbr_ = false;
    bool borrowFrames_ = false;  // frames lend the caller's bytes instead of being copied
    bool keyOwed_ = false;       // the next frame is a key frame (the first after the warm-up)
    int appliedKbps_ = 0;
    // Frames go in numbered 0, 1, 2 … (a constant frame rate for the rate control); the
    // table gives each number's real time for the packets that come out.
    int64_t nextIndex_ = 0;
    int64_t ptsUsByIndex_[kPtsSlots] = {};
};

// True for the encoders that drive a hardware device (h264_nvenc, h264_vaapi, h264_qsv).
bool h264_is_hardware_encoder(const std::string& name);
