// FFmpeg's native AAC-LC encoder, fed with interleaved 16-bit PCM in blocks of 1024 frames.
// Used by the AAC thread only.
#pragma once

#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

struct AacPacket {
    const uint8_t* data = nullptr;
    int size = 0;
    int64_t ptsUs = 0;
};

using AacPacketSink = std::function<void(const AacPacket&)>;

enum class AacOpenResult { ok, unavailable, formatRejected, noConfig };
enum class AacEncodeResult { ok, rejected, broken };

class FfmpegAacEncoder {
public:
    static constexpr int kFrameSize = 1024;

    FfmpegAacEncoder() = default;
    ~FfmpegAacEncoder();
    FfmpegAacEncoder(const FfmpegAacEncoder&) = delete;
    FfmpegAacEncoder& operator=(const FfmpegAacEncoder&) = delete;

    AacOpenResult open(int sampleRate, int channels, int bitRate);
    // The first two bytes of the encoder's AudioSpecificConfig (object type, rate, channels).
    const uint8_t* audioSpecificConfig() const { return asc_; }

    // Encodes `frames` (at most kFrameSize) frames of interleaved PCM whose first sample was
    // taken at ptsUs; raw AAC frames (no ADTS header) come out through `sink`.
    AacEncodeResult encode(const int16_t* pcm, int frames, int64_t ptsUs, const AacPacketSink& sink);

    // Frees the encoder; what it still holds is lost.
    void close();

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 0;
    uint8_t asc_[2] = {};
};
