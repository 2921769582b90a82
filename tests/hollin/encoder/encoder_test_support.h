// Shared helpers of the encoder tests: draining the packet queue, reading H.264 NAL units,
// decoding packets with FFmpeg's own decoders, and a moving picture for the programme.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/core.h"
#include "hollin.h"

namespace encoder_test {

struct Packet {
    int kind = 0;
    int flags = 0;
    int64_t ptsUs = 0;
    int64_t dtsUs = 0;
    int64_t readUs = 0;  // when the test took it from the queue
    std::vector<uint8_t> data;
    bool key() const { return (flags & QMX_PKT_FLAG_KEY) != 0; }
};

inline std::vector<Packet> drain() {
    std::vector<Packet> out;
    Packet p;
    int size = 0;
    while (qmx_pkt_peek(&p.kind, &p.flags, &p.ptsUs, &p.dtsUs, &size) == 1) {
        p.data.assign(static_cast<size_t>(size), 0);
        if (qmx_pkt_read(p.data.data(), size) != size) break;
        p.readUs = core_now_us();
        out.push_back(p);
    }
    return out;
}

inline std::vector<Packet> ofKind(const std::vector<Packet>& all, int kind) {
    std::vector<Packet> out;
    for (const Packet& p : all) {
        if (p.kind == kind) out.push_back(p);
    }
    return out;
}

// NAL unit types of an Annex-B access unit, in order.
inline std::vector<int> nalTypes(const std::vector<uint8_t>& au) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            types.push_back(au[i + 3] & 0x1F);
            i += 2;
        }
    }
    return types;
}

inline bool contains(const std::vector<int>& v, int x) {
    for (int e : v) {
        if (e == x) return true;
    }
    return false;
}

// An FFmpeg decoder fed packet by packet; counts the frames it returns.
class Decoder {
public:
    explicit Decoder(const char* name, const std::vector<uint8_t>& extradata = {}) {
        const AVCodec* codec = avcodec_find_decoder_by_name(name);
        ctx_ = avcodec_alloc_context3(codec);
        if (!extradata.empty()) {
            ctx_->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(extradata.begin(), extradata.end(), ctx_->extradata);
            ctx_->extradata_size = static_cast<int>(extradata.size());
        }
        ctx_->flags2 |= AV_CODEC_FLAG2_FAST;
        ok_ = codec && avcodec_open2(ctx_, codec, nullptr) == 0;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~Decoder() {
        avcodec_free_context(&ctx_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }
    bool ok() const { return ok_; }
    // Decodes one packet; the number of frames it gave (negative on a decoding error).
    int decode(const std::vector<uint8_t>& data) {
        av_packet_unref(packet_);
        if (av_new_packet(packet_, static_cast<int>(data.size())) < 0) return -1;
        std::copy(data.begin(), data.end(), packet_->data);
        if (avcodec_send_packet(ctx_, packet_) < 0) return -1;
        int frames = 0;
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            ++frames;
            width = frame_->width;
            height = frame_->height;
            samples = frame_->nb_samples;
            lumaMean = 0;
            if (frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P) {
                double sum = 0;
                for (int y = 0; y < frame_->height; ++y) {
                    for (int x = 0; x < frame_->width; ++x) sum += frame_->data[0][y * frame_->linesize[0] + x];
                }
                lumaMean = sum / (static_cast<double>(frame_->width) * frame_->height);
            }
            if (frame_->format == AV_SAMPLE_FMT_FLTP) {
                double peak = 0;
                const float* plane = reinterpret_cast<const float*>(frame_->data[0]);
                lastSamples.assign(plane, plane + frame_->nb_samples);
                for (int i = 0; i < frame_->nb_samples; ++i) peak = std::max(peak, static_cast<double>(std::abs(plane[i])));
                audioPeak = std::max(audioPeak, peak);
            }
            av_frame_unref(frame_);
        }
        return frames;
    }
    int width = 0;
    int height = 0;
    int samples = 0;
    double lumaMean = 0;
    double audioPeak = 0;
    std::vector<float> lastSamples;  // first channel of the last audio frame

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool ok_ = false;
};

// A picture with a bright bar that moves with `frame` over a dark field of noise; `noise`
// is the noise amplitude (0 for a clean picture).
inline std::vector<uint8_t> movingPicture(int w, int h, int frame, int noise) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(frame + 1);
    const int barX = (frame * 8) % w;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            seed = seed * 1664525u + 1013904223u;
            const int n = noise > 0 ? static_cast<int>((seed >> 24) % static_cast<uint32_t>(noise)) : 0;
            const bool bar = x >= barX && x < barX + w / 8;
            const int base = bar ? 220 : 40 + (y * 60) / h;
            const uint8_t v = static_cast<uint8_t>(std::min(255, base + n));
            p[0] = v;
            p[1] = static_cast<uint8_t>(bar ? 220 : std::min(255, 60 + n));
            p[2] = v;
            p[3] = 255;
        }
    }
    return px;
}

// Every log line queued since the last call.
inline std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    char line[256] = {};
    while (qmx_log_pop(line, sizeof line) == 1) lines.emplace_back(line);
    return lines;
}

inline bool anyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace encoder_test
