#include "platform/encoder/ffmpeg_h264_encoder.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include "core/core.h"

namespace {

struct ProfileNames {
    int ffmpegProfile;
    const char* x264;
    const char* nvenc;
    const char* vaapi;
};

// H.264 profile by the stored setting 0 baseline, 1 main, 2 high.
constexpr ProfileNames kProfiles[] = {
    {FF_PROFILE_H264_CONSTRAINED_BASELINE, "baseline", "baseline", "constrained_baseline"},
    {FF_PROFILE_H264_MAIN, "main", "main", "main"},
    {FF_PROFILE_H264_HIGH, "high", "high", "high"},
};

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Low latency, no B-frames, a fixed GOP and the rate control, in each encoder's own words.
void encoderOptions(const std::string& name, const H264Params& p, AVDictionary** options) {
    const ProfileNames& profile = kProfiles[p.profile < 0 ? 0 : (p.profile > 2 ? 2 : p.profile)];
    if (name == "libx264") {
        av_dict_set(options, "preset", "veryfast", 0);
        av_dict_set(options, "tune", "zerolatency", 0);
        av_dict_set(options, "profile", profile.x264, 0);
        av_dict_set(options, "forced-idr", "1", 0);
        // No extra key frames at scene cuts: the GOP stays what the platform asked for. No
        // HRD signalling either: libx264 then could not change its rate while running.
        av_dict_set(options, "x264-params", "scenecut=0", 0);
    } else if (name == "h264_nvenc") {
        av_dict_set(options, "preset", "p3", 0);
        av_dict_set(options, "tune", "ll", 0);
        av_dict_set(options, "zerolatency", "1", 0);
        av_dict_set(options, "delay", "0", 0);
        av_dict_set(options, "rc", p.cbr ? "cbr" : "vbr", 0);
        av_dict_set(options, "profile", profile.nvenc, 0);
        av_dict_set(options, "forced-idr", "1", 0);
        av_dict_set(options, "no-scenecut", "1", 0);
    } else if (name == "h264_vaapi") {
        av_dict_set(options, "rc_mode", p.cbr ? "CBR" : "VBR", 0);
        av_dict_set(options, "profile", profile.vaapi, 0);
        av_dict_set(options, "async_depth", "1", 0);
    } else if (name == "h264_qsv") {
        av_dict_set(options, "preset", "veryfast", 0);
        av_dict_set(options, "profile", profile.x264, 0);
        av_dict_set(options, "look_ahead", "0", 0);
        av_dict_set(options, "async_depth", "1", 0);
        av_dict_set(options, "forced_idr", "1", 0);
    }
}

}  // namespace

int x264_slice_threads(int cores, int width, int height, int fps) {
    const double rate = std::max(width, 0) * static_cast<double>(std::max(height, 0)) * std::max(fps, 0);
    return core_threads_for_pixel_rate(cores, rate, 1280.0 * 720.0 * 60.0);
}

bool h264_is_hardware_encoder(const std::string& name) {
    return name == "h264_nvenc" || name == "h264_vaapi" || name == "h264_qsv";
}

FfmpegH264Encoder::~FfmpegH264Encoder() { close(); }

bool FfmpegH264Encoder::open(const char* codecName, const H264Params& p) {
    close();
    name_ = codecName ? codecName : "";
    hardware_ = h264_is_hardware_encoder(name_);
    const AVCodec* codec = avcodec_find_encoder_by_name(name_.c_str());
    if (!codec) {
        core_log("ffmpeg: %s is not built into this FFmpeg", name_.c_str());
        return false;
    }
    if (p.width < 2 || p.height < 2 || p.fps < 1) {
        core_log("ffmpeg: no canvas to encode (%dx%d at %d fps)", p.width, p.height, p.fps);
        return false;
    }
    const bool vaapi = name_ == "h264_vaapi";
    if (vaapi) {
        const int rc = av_hwdevice_ctx_create(&hwDevice_, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
        if (rc < 0) {
            core_log("ffmpeg: no VAAPI device (%s)", errorText(rc).c_str());
            close();
            return false;
        }
    }
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) {
        core_log("ffmpeg: out of memory for %s", name_.c_str());
        close();
        return false;
    }
    cbr_ = p.cbr;
    const int64_t meanBps = static_cast<int64_t>(p.kbps) * 1000;
    const int64_t maxBps = p.cbr ? meanBps : static_cast<int64_t>(p.kbps) * 1500;
    ctx_->width = p.width;
    ctx_->height = p.height;
    ctx_->time_base = AVRational{1, p.fps};
    ctx_->framerate = AVRational{p.fps, 1};
    ctx_->sample_aspect_ratio = AVRational{1, 1};
    ctx_->pix_fmt = AV_PIX_FMT_NV12;
    ctx_->bit_rate = meanBps;
    ctx_->rc_max_rate = maxBps;
    ctx_->rc_buffer_size = static_cast<int>(maxBps);  // one second of the peak rate
    ctx_->gop_size = p.keyframeSec * p.fps;
    ctx_->keyint_min = p.keyframeSec * p.fps;
    ctx_->max_b_frames = 0;
    ctx_->profile = kProfiles[p.profile < 0 ? 0 : (p.profile > 2 ? 2 : p.profile)].ffmpegProfile;
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    borrowFrames_ = name_ == "libx264";
    if (name_ == "libx264") {
        // Slice threads (the zero-latency tuning picks them): every frame leaves at once.
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        ctx_->thread_count = p.threads > 0 ? p.threads : x264_slice_threads(cores, p.width, p.height, p.fps);
    }
    // No global header: parameter sets travel in-band before every key frame.
    if (vaapi) {
        ctx_->pix_fmt = AV_PIX_FMT_VAAPI;
        AVBufferRef* frames = av_hwframe_ctx_alloc(hwDevice_);
        if (!frames) {
            close();
            return false;
        }
        auto* framesCtx = reinterpret_cast<AVHWFramesContext*>(frames->data);
        framesCtx->format = AV_PIX_FMT_VAAPI;
        framesCtx->sw_format = AV_PIX_FMT_NV12;
        framesCtx->width = p.width;
        framesCtx->height = p.height;
        framesCtx->initial_pool_size = 4;
        const int rc = av_hwframe_ctx_init(frames);
        if (rc < 0) {
            core_log("ffmpeg: VAAPI frames refused (%s)", errorText(rc).c_str());
            av_buffer_unref(&frames);
            close();
            return false;
        }
        ctx_->hw_frames_ctx = frames;
        hwFrame_ = av_frame_alloc();
    }
    AVDictionary* options = nullptr;
    encoderOptions(name_, p, &options);
    const int rc = avcodec_open2(ctx_, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        core_log("ffmpeg: %s rejected our formats (%s)", name_.c_str(), errorText(rc).c_str());
        close();
        return false;
    }
    frame_->format = AV_PIX_FMT_NV12;
    frame_->width = p.width;
    frame_->height = p.height;
    appliedKbps_ = p.kbps;
    nextIndex_ = 0;
    if (name_ == "libx264" && !warmUp()) {
        close();
        return false;
    }
    return true;
}

// libx264's first frames are slow: it starts its threads and touches its buffers for the first
// time (at 1080p the first three took 120 ms together, against 15 ms each after). Live frames
// come every 33 ms into a queue of three, so on a busy machine the first frames of every start
// were dropped. Two black frames are encoded before the first live one and their packets
// thrown away; the first live frame is then made a key frame, which carries the parameter sets.
bool FfmpegH264Encoder::warmUp() {
    constexpr int kWarmUpFrames = 2;
    const size_t lumaBytes = static_cast<size_t>(ctx_->width) * ctx_->height;
    std::vector<uint8_t> black(lumaBytes + lumaBytes / 2, 128);
    std::fill(black.begin(), black.begin() + static_cast<ptrdiff_t>(lumaBytes), uint8_t{16});
    const H264PacketSink discard = [](const H264Packet&) {};
    for (int i = 0; i < kWarmUpFrames; ++i) {
        if (encode(black.data(), 0, false, discard) != H264EncodeResult::ok) {
            core_log("ffmpeg: %s failed its first frames", name_.c_str());
            return false;
        }
    }
    keyOwed_ = true;
    return true;
}

void FfmpegH264Encoder::setBitrate(int kbps) {
    if (!ctx_ || kbps < 1) return;
    const int64_t meanBps = static_cast<int64_t>(kbps) * 1000;
    const int64_t maxBps = cbr_ ? meanBps : static_cast<int64_t>(kbps) * 1500;
    // The encoder picks the new values up at its next frame. libx264 keeps the mean of its
    // start and changes only its rate buffer while running, so the peak follows the target:
    // that is what brings the output rate down (or lets it up) at once.
    ctx_->bit_rate = meanBps;
    ctx_->rc_max_rate = maxBps;
    ctx_->rc_buffer_size = static_cast<int>(maxBps);
    appliedKbps_ = kbps;
}

bool FfmpegH264Encoder::uploadToHardware(AVFrame* frame) {
    av_frame_unref(hwFrame_);
    if (av_hwframe_get_buffer(ctx_->hw_frames_ctx, hwFrame_, 0) < 0) return false;
    if (av_hwframe_transfer_data(hwFrame_, frame, 0) < 0) return false;
    hwFrame_->pts = frame->pts;
    hwFrame_->pict_type = frame->pict_type;
    return true;
}

int64_t FfmpegH264Encoder::usForIndex(int64_t index, int64_t fallbackUs) const {
    if (index == AV_NOPTS_VALUE || index < 0 || index >= nextIndex_ || nextIndex_ - index > kPtsSlots) {
        return fallbackUs;
    }
    return ptsUsByIndex_[index % kPtsSlots];
}

bool FfmpegH264Encoder::receiveAll(const H264PacketSink& sink) {
    for (;;) {
        const int rc = avcodec_receive_packet(ctx_, packet_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            core_log("ffmpeg: %s gave no output (%s)", name_.c_str(), errorText(rc).c_str());
            return false;
        }
        if (packet_->size > 0) {
            H264Packet out;
            out.data = packet_->data;
            out.size = packet_->size;
            out.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
            out.ptsUs = usForIndex(packet_->pts, 0);
            out.dtsUs = usForIndex(packet_->dts, out.ptsUs);
            sink(out);
        }
        av_packet_unref(packet_);
    }
}

H264EncodeResult FfmpegH264Encoder::encode(const uint8_t* nv12, int64_t ptsUs, bool forceKey,
                                           const H264PacketSink& sink) {
    if (!ctx_ || !nv12) return H264EncodeResult::rejected;
    const int width = ctx_->width;
    const int height = ctx_->height;
    // The frame points into the caller's NV12 bytes. libavcodec copies a frame it cannot take
    // a reference to (3 MB a frame at 1080p), so libx264 gets a read-only buffer that borrows
    // them: libx264 copies the picture into its own frame while encoding, and once every packet
    // has been taken (below) nothing holds the buffer any more.
    AVBufferRef* borrowed = nullptr;
    if (borrowFrames_) {
        const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
        borrowed = av_buffer_create(const_cast<uint8_t*>(nv12), bytes, [](void*, uint8_t*) {}, nullptr,
                                    AV_BUFFER_FLAG_READONLY);
        frame_->buf[0] = borrowed;  // none (out of memory): libavcodec copies, as before
    }
    frame_->data[0] = const_cast<uint8_t*>(nv12);
    frame_->data[1] = const_cast<uint8_t*>(nv12) + static_cast<size_t>(width) * height;
    frame_->linesize[0] = width;
    frame_->linesize[1] = width;
    frame_->pts = nextIndex_;
    forceKey = forceKey || keyOwed_;
    frame_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    frame_->key_frame = forceKey ? 1 : 0;
    ptsUsByIndex_[nextIndex_ % kPtsSlots] = ptsUs;
    ++nextIndex_;
    AVFrame* input = frame_;
    if (hwFrame_) {
        if (!uploadToHardware(frame_)) {
            core_log("ffmpeg: upload to %s failed", name_.c_str());
            return H264EncodeResult::rejected;
        }
        input = hwFrame_;
    }
    int rc = avcodec_send_frame(ctx_, input);
    if (rc == AVERROR(EAGAIN)) {
        if (!receiveAll(sink)) return H264EncodeResult::broken;
        rc = avcodec_send_frame(ctx_, input);
    }
    frame_->data[0] = nullptr;
    frame_->data[1] = nullptr;
    frame_->buf[0] = nullptr;
    if (rc >= 0 && forceKey) keyOwed_ = false;
    if (rc < 0) {
        releaseBorrowed(borrowed);
        core_log("ffmpeg: %s refused a frame (%s)", name_.c_str(), errorText(rc).c_str());
        return rc == AVERROR_EOF ? H264EncodeResult::broken : H264EncodeResult::rejected;
    }
    const bool delivered = receiveAll(sink);
    releaseBorrowed(borrowed);
    return delivered ? H264EncodeResult::ok : H264EncodeResult::broken;
}

void FfmpegH264Encoder::releaseBorrowed(AVBufferRef* borrowed) {
    if (!borrowed) return;
    // Only this reference should be left. Should the encoder still hold one, its next frames
    // are copied again: the caller's bytes must be free to change once encode returns.
    if (av_buffer_get_ref_count(borrowed) != 1) {
        core_log("ffmpeg: %s kept a frame after its packets; frames are copied from now on", name_.c_str());
        borrowFrames_ = false;
    }
    av_buffer_unref(&borrowed);
}

void FfmpegH264Encoder::close() {
    if (frame_) {
        frame_->data[0] = nullptr;
        frame_->data[1] = nullptr;
        frame_->buf[0] = nullptr;
    }
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_frame_free(&hwFrame_);
    av_packet_free(&packet_);
    av_buffer_unref(&hwDevice_);
    appliedKbps_ = 0;
    nextIndex_ = 0;
    borrowFrames_ = false;
    keyOwed_ = false;
}
