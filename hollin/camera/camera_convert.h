// Converting what a camera delivers (YUYV, MJPEG) into the NV12 pictures its source takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// An NV12 picture in one buffer: luma rows of `stride` bytes, then interleaved chroma rows.
struct Nv12Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> data;

    void resize(int w, int h);
    uint8_t* luma() { return data.data(); }
    uint8_t* chroma() { return data.data() + static_cast<size_t>(stride) * height; }
};

// YUYV 4:2:2 (Y0 U Y1 V) to NV12: luma copied, chroma averaged over each pair of rows.
void yuyv_to_nv12(const uint8_t* src, int srcStride, int width, int height, Nv12Picture* out);

// Decodes motion-JPEG frames with libavcodec and converts them to limited-range NV12.
class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // true when the frame decoded into `out` (resized to the frame's size).
    bool decode(const uint8_t* data, size_t bytes, Nv12Picture* out);

private:
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
};
