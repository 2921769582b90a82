/*
 * Turns blocks of interleaved 16-bit PCM into raw AAC packets through libavcodec. A successful
 * open leaves a context, one frame and one packet that encode reuses for every block, plus two
 * configuration bytes that stay readable. Each encode call spreads the samples into float planes,
 * sends them, then drains whatever packets are ready into the sink before it returns. Failures in
 * open go through close, so a null context marks an encoder that takes no input.
 */
#include "platform/encoder/ffmpeg_aac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "core/core.h"
#include <string>

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

FfmpegAacEncoder::~FfmpegAacEncoder() { close(); }

AacOpenResult FfmpegAacEncoder::open(int sampleRate, int channels, int bitRate) {
    close();
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        core_log("ffmpeg: the native aac encoder is not built into this FFmpeg");
        return AacOpenResult::unavailable;
    }
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) {
        core_log("ffmpeg: out of memory for the AAC encoder");
        close();
        return AacOpenResult::unavailable;
    }
    ctx_->sample_rate = sampleRate;
    ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx_->ch_layout, channels);
    ctx_->bit_rate = bitRate;
    ctx_->profile = FF_PROFILE_AAC_LOW;
    // Ticks of one microsecond let ptsUs go in, and packet times come out, without conversion.
    ctx_->time_base = AVRational{1, 1000000};
    // This flag makes the encoder put its AudioSpecificConfig into extradata, which is checked and
    // copied below.
    ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(ctx_, codec, nullptr);
    if (rc < 0) {
        core_log("ffmpeg: AAC open %s", errorText(rc).c_str());
        close();
        return AacOpenResult::formatRejected;
    }
    if (!ctx_->extradata || ctx_->extradata_size < 2) {
        core_log("ffmpeg: the AAC encoder gave no AudioSpecificConfig");
        close();
        return AacOpenResult::noConfig;
    }
    asc_[0] = ctx_->extradata[0];
    asc_[1] = ctx_->extradata[1];
    channels_ = channels;
    // av_frame_get_buffer sizes the planes from the format, sample count and channel layout, so
    // all three are set before it.
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->nb_samples = kFrameSize;
    frame_->sample_rate = sampleRate;
    rc = av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
    if (rc >= 0) rc = av_frame_get_buffer(frame_, 0);
    if (rc < 0) {
        core_log("ffmpeg: AAC frame %s", errorText(rc).c_str());
        close();
        return AacOpenResult::unavailable;
    }
    return AacOpenResult::ok;
}

AacEncodeResult FfmpegAacEncoder::encode(const int16_t* pcm, int frames, int64_t ptsUs, const AacPacketSink& sink) {
    if (!ctx_ || !pcm || frames < 1 || frames > kFrameSize) return AacEncodeResult::rejected;
    // The encoder may still hold a reference to the previous block's samples; writing into them
    // would alter audio it has yet to read.
    if (av_frame_make_writable(frame_) < 0) return AacEncodeResult::rejected;
    frame_->nb_samples = frames;
    for (int c = 0; c < channels_; ++c) {
        float* plane = reinterpret_cast<float*>(frame_->data[c]);
        // With two channels, c = 1 and i = 3 read pcm[7]. Dividing by 32768 maps -32768 to -1.0
        // and 16384 to 0.5.
        for (int i = 0; i < frames; ++i) plane[i] = pcm[i * channels_ + c] / 32768.0f;
    }
    frame_->pts = ptsUs;
    int rc = avcodec_send_frame(ctx_, frame_);
    if (rc < 0) {
        core_log("ffmpeg: AAC refused a block (%s)", errorText(rc).c_str());
        return rc == AVERROR_EOF ? AacEncodeResult::broken : AacEncodeResult::rejected;
    }
    for (;;) {
        rc = avcodec_receive_packet(ctx_, packet_);
        // EAGAIN is the normal end: the encoder wants more input, so a block may yield no packet
        // and still be ok.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return AacEncodeResult::ok;
        if (rc < 0) {
            core_log("ffmpeg: AAC gave no output (%s)", errorText(rc).c_str());
            return AacEncodeResult::broken;
        }
        if (packet_->size > 0) {
            AacPacket out;
            out.data = packet_->data;
            out.size = packet_->size;
            out.ptsUs = packet_->pts;
            // The sink must copy what it keeps, because the packet's bytes are released right
            // after this call.
            sink(out);
        }
        av_packet_unref(packet_);
    }
}

// The free calls accept null and reset the pointers, so this can run twice or after a
// half-finished open.
void FfmpegAacEncoder::close() {
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    channels_ = 0;
}
