/*
 * Turns packed YUYV rows and compressed JPEG frames into NV12, writing into a picture the caller
 * owns. Both paths size that picture with resize, which fixes the stride and so where the chroma
 * plane starts, before they write through luma() and chroma(). The decoder keeps its codec
 * context, frame, packet and scaler from one call to the next.
 */
#include "camera/camera_convert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

void Nv12Picture::resize(int w, int h) {
    width = w;
    height = h;
    // Rounded up to even so that a chroma row holds whole U, V pairs: width 5 gives stride 6.
    stride = (w + 1) & ~1;
    // An odd height still needs a chroma row for its last line: 5 x 3 takes 6 * 3 + 6 * 2 = 30
    // bytes.
    data.assign(static_cast<size_t>(stride) * h + static_cast<size_t>(stride) * ((h + 1) / 2), 0);
}

void yuyv_to_nv12(const uint8_t* src, int srcStride, int width, int height, Nv12Picture* out) {
    out->resize(width, height);
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = src + static_cast<size_t>(row) * srcStride;
        uint8_t* y = out->luma() + static_cast<size_t>(row) * out->stride;
        for (int i = 0; i < pairs; ++i) {
            y[2 * i] = s[4 * i];
            y[2 * i + 1] = s[4 * i + 2];
        }
        if (width & 1) y[width - 1] = s[4 * pairs];
    }
    for (int row = 0; row < height; row += 2) {
        const uint8_t* a = src + static_cast<size_t>(row) * srcStride;
        // The last row of an odd height has no partner, so it is averaged with itself instead of
        // reading past the source.
        const uint8_t* b = row + 1 < height ? a + srcStride : a;
        uint8_t* uv = out->chroma() + static_cast<size_t>(row / 2) * out->stride;
        for (int i = 0; i < pairs; ++i) {
            uv[2 * i] = static_cast<uint8_t>((a[4 * i + 1] + b[4 * i + 1] + 1) >> 1);
            uv[2 * i + 1] = static_cast<uint8_t>((a[4 * i + 3] + b[4 * i + 3] + 1) >> 1);
        }
    }
}

MjpegDecoder::MjpegDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return;
    codec_ = avcodec_alloc_context3(codec);
    // A failed open leaves codec_ null, which decode checks, so the failure shows up there as
    // false.
    if (codec_ && avcodec_open2(codec_, codec, nullptr) < 0) avcodec_free_context(&codec_);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

MjpegDecoder::~MjpegDecoder() {
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

bool MjpegDecoder::decode(const uint8_t* data, size_t bytes, Nv12Picture* out) {
    if (!codec_ || !frame_ || !packet_ || !data || bytes == 0 || bytes > INT32_MAX) return false;
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = static_cast<int>(bytes);
    int rc = avcodec_send_packet(codec_, packet_);
    // The packet only borrows the caller's bytes, so it must not keep pointing at them after the
    // send.
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0) return false;
    if (avcodec_receive_frame(codec_, frame_) < 0) return false;

    const int w = frame_->width;
    const int h = frame_->height;
    if (w <= 0 || h <= 0) return false;
    AVPixelFormat fmt = static_cast<AVPixelFormat>(frame_->format);
    // Motion JPEG is full range; the "J" formats say so only by name.
    bool fullRange = frame_->color_range == AVCOL_RANGE_JPEG;
    // Each J format has the same layout as its plain twin; the range travels separately in
    // fullRange.
    switch (fmt) {
        case AV_PIX_FMT_YUVJ420P: fmt = AV_PIX_FMT_YUV420P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ422P: fmt = AV_PIX_FMT_YUV422P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ444P: fmt = AV_PIX_FMT_YUV444P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ440P: fmt = AV_PIX_FMT_YUV440P; fullRange = true; break;
        default: break;
    }
    // Reuses the scaler while size and format stay the same and replaces it when either changes.
    sws_ = sws_getCachedContext(sws_, w, h, fmt, w, h, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws_, coefs, fullRange ? 1 : 0, coefs, 0, 0, 1 << 16, 1 << 16);

    out->resize(w, h);
    uint8_t* dst[4] = {out->luma(), out->chroma(), nullptr, nullptr};
    int dstStride[4] = {out->stride, out->stride, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, h, dst, dstStride);
    av_frame_unref(frame_);
    return true;
}
