/*
 * Reads a local WAV, FLAC or MP3 file through FFmpeg and hands out interleaved float samples at
 * the rate and channel count the caller chose. read() drains pending_ and calls decodeMore() when
 * it is empty; that feeds packets to the codec, and convertFrame() resamples each decoded frame
 * onto the end of pending_. At the end of the file the codec and then the resampler are flushed
 * before ended_ is set. seek() jumps, clears this state and leaves a target to which
 * convertFrame() trims. Nothing here locks, so calls on one decoder must not overlap.
 */
#include "audio/audio_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/ffmpeg/local_input.h"

namespace {

// The demuxers a music file may be read by.
constexpr const char* kAllowedFormats = "wav,flac,mp3";
constexpr int kSeekPrerollMs = 100;

void setReason(std::string* out, const std::string& text) {
    if (out) *out = text;
}

}  // namespace

// Returns a decoder that already holds its first samples, or null with the cause in `reason`,
// which may itself be null. A failure after construction destroys the decoder, and with it
// whatever openFile() had allocated.
std::unique_ptr<AudioDecoder> AudioDecoder::open(const char* path, int outRate, int outChannels,
                                                 std::string* reason) {
    if (!path || !*path || outRate < 1 || outChannels < 1 || outChannels > 2) {
        setReason(reason, "no file");
        return nullptr;
    }
    // A path is a local file or nothing: URLs, devices, pipes and directories are refused
    // before FFmpeg sees them.
    struct stat info {};
    // stat() follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path, &info) != 0) {
        setReason(reason, std::string("cannot open: ") + std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        setReason(reason, "not a regular local file");
        return nullptr;
    }
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder(outRate, outChannels));
    std::string why;
    if (!decoder->openFile(path, why)) {
        setReason(reason, why);
        return nullptr;
    }
    // A file cut short inside its header, or whose audio cannot be decoded at all, is refused
    // now instead of playing as silence.
    decoder->decodeMore();
    // The samples this check decoded stay in pending_, and the first read() returns them.
    if (decoder->pendingFrames() == 0) {
        setReason(reason, "no decodable audio");
        return nullptr;
    }
    return decoder;
}

// Each of these FFmpeg calls accepts a pointer to null, which matters when openFile() stopped
// partway.
AudioDecoder::~AudioDecoder() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

// On failure the members keep what was allocated so far, and the destructor frees it.
bool AudioDecoder::openFile(const char* path, std::string& reason) {
    int rc = ffmpeg_open_local_input(&format_, path, kAllowedFormats);
    if (rc < 0) {
        reason = "not a readable WAV, FLAC or MP3 file (" + ffmpeg_error_text(rc) + ")";
        return false;
    }
    rc = avformat_find_stream_info(format_, nullptr);
    if (rc < 0) {
        reason = "cannot read the stream (" + ffmpeg_error_text(rc) + ")";
        return false;
    }
    const AVCodec* codec = nullptr;
    // Music files can carry cover art as a video stream, so the audio stream is looked for and not
    // assumed to be the first.
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex_ < 0 || !codec) {
        reason = "no audio stream";
        return false;
    }
    AVStream* stream = format_->streams[streamIndex_];
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) {
        reason = "out of memory";
        return false;
    }
    rc = avcodec_parameters_to_context(codec_, stream->codecpar);
    if (rc >= 0) rc = avcodec_open2(codec_, codec, nullptr);
    if (rc < 0) {
        reason = "cannot open the audio decoder (" + ffmpeg_error_text(rc) + ")";
        return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        reason = "out of memory";
        return false;
    }
    // A stream's timestamps need not begin at zero; convertFrame() and seek() both measure
    // positions from this one.
    startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    // The length is in output frames: 441,000 ticks of 1/44100 s become 480,000 at 48 kHz. The
    // container's duration, in microseconds, stands in when the stream gives none. Reading does
    // not stop by this figure but by ended_.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        lengthFrames_ = static_cast<uint64_t>(av_rescale_q_rnd(stream->duration, stream->time_base,
                                                               AVRational{1, outRate_}, AV_ROUND_NEAR_INF));
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        lengthFrames_ = static_cast<uint64_t>(av_rescale_q_rnd(format_->duration, AVRational{1, AV_TIME_BASE},
                                                               AVRational{1, outRate_}, AV_ROUND_NEAR_INF));
    }
    return true;
}

// Works from the decoded frame and not the file's header, so a change of rate, format or channel
// count partway through gets a new resampler.
bool AudioDecoder::makeResampler(const AVFrame* frame) {
    if (swr_ && frame->sample_rate == swrInRate_ && frame->format == swrInFormat_ &&
        frame->ch_layout.nb_channels == swrInChannels_) {
        return true;
    }
    // This also sets swr_ to null, so after a failure below the next frame tries again.
    swr_free(&swr_);
    const int inChannels = frame->ch_layout.nb_channels;
    if (inChannels < 1 || frame->sample_rate < 1) return false;
    AVChannelLayout inLayout{};
    // Some files state only a channel count; the resampler needs a real layout, so the usual one
    // for that count is taken.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, inChannels);
    } else if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
        return false;
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate_, &inLayout,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    if (rc >= 0 && swr) {
        // Mono is heard on both sides at unity and stereo folds to mono at half each, the same
        // mapping as the pushed feeds, instead of the library's -3 dB centre mix.
        const double monoToStereo[2] = {1.0, 1.0};
        const double stereoToMono[2] = {0.5, 0.5};
        // A matrix must be set before swr_init(). The last argument is the step between output
        // rows: two rows of one here, one row of two below, where 0.8 left and 0.4 right give 0.6.
        // Other channel counts keep the library's own mix.
        if (inChannels == 1 && outChannels_ == 2) rc = swr_set_matrix(swr, monoToStereo, 1);
        if (inChannels == 2 && outChannels_ == 1) rc = swr_set_matrix(swr, stereoToMono, 2);
        if (rc >= 0) rc = swr_init(swr);
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr) {
        swr_free(&swr);
        return false;
    }
    swr_ = swr;
    swrInRate_ = frame->sample_rate;
    swrInFormat_ = frame->format;
    swrInChannels_ = inChannels;
    return true;
}

// A frame is one sample for each channel: with stereo, 2048 floats held and 512 already read leave
// 768.
int AudioDecoder::pendingFrames() const {
    return static_cast<int>((pending_.size() - pendingOffset_) / static_cast<size_t>(outChannels_));
}

void AudioDecoder::convertFrame(const AVFrame* frame) {
    if (frame->nb_samples < 1 || !makeResampler(frame)) return;
    int skip = 0;
    // A target of zero or more means a seek is still being trimmed. It counts samples at the
    // file's rate, since the cut is made before resampling.
    if (seekTargetInput_ >= 0) {
        const AVStream* stream = format_->streams[streamIndex_];
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts != AV_NOPTS_VALUE) {
            const int64_t first = av_rescale_q(pts - startPts_, stream->time_base, AVRational{1, frame->sample_rate});
            // With a target of 48000, a 1152-sample frame starting at 46348 ends at 47500 and is
            // dropped; one starting at 47500 loses its first 500 samples and keeps 652.
            if (first + frame->nb_samples <= seekTargetInput_) return;  // wholly before the target
            skip = static_cast<int>(std::max<int64_t>(0, seekTargetInput_ - first));
        }
        // Trimming ends with the first frame kept; a frame without a timestamp cannot be placed
        // and is kept whole.
        seekTargetInput_ = -1;
    }
    const int inSamples = frame->nb_samples - skip;
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)) != 0;
    const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
    const int channels = frame->ch_layout.nb_channels;
    std::vector<const uint8_t*> planes(planar ? channels : 1);
    for (size_t p = 0; p < planes.size(); ++p) {
        // Planar audio has one pointer per channel, each moved by `skip` samples; packed audio has
        // one pointer, moved past all channels. Skipping 500 samples of packed 16-bit stereo moves
        // it 2000 bytes.
        const size_t offset = static_cast<size_t>(skip) * bytesPerSample * (planar ? 1 : channels);
        planes[p] = frame->extended_data[p] + offset;
    }

    if (pendingOffset_ > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_));
        pendingOffset_ = 0;
    }
    // An upper bound that includes samples the resampler still holds. pending_ grows by that much,
    // then shrinks to what was really produced; an error counts as nothing produced.
    const int capacity = swr_get_out_samples(swr_, inSamples);
    if (capacity < 1) return;
    const size_t used = pending_.size();
    pending_.resize(used + static_cast<size_t>(capacity) * outChannels_);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pending_.data() + used)};
    const int produced = swr_convert(swr_, out, capacity, planes.data(), inSamples);
    pending_.resize(used + static_cast<size_t>(std::max(0, produced)) * outChannels_);
}

// Returns once at least one frame is pending or the audio has ended. It loops because a packet may
// belong to another stream, yield nothing yet, or lie before a seek target.
void AudioDecoder::decodeMore() {
    while (pendingFrames() == 0 && !ended_) {
        if (!draining_) {
            const int rc = av_read_frame(format_, packet_);
            if (rc < 0) {
                // The end of the file, or a read error that ends it: flush what the decoder holds.
                draining_ = true;
                // A null packet tells the codec that no more input comes, so it releases the
                // frames it was holding.
                avcodec_send_packet(codec_, nullptr);
            } else {
                // A damaged packet is refused by the decoder and skipped.
                if (packet_->stream_index == streamIndex_) avcodec_send_packet(codec_, packet_);
                av_packet_unref(packet_);
            }
        }
        // One packet can give no frame or several, so all are taken before the next is sent.
        for (;;) {
            const int rc = avcodec_receive_frame(codec_, frame_);
            if (rc == 0) {
                convertFrame(frame_);
                av_frame_unref(frame_);
                continue;
            }
            if (rc == AVERROR(EAGAIN) && !draining_) break;
            // The decoder is empty after the flush (or failed while flushing): take the
            // resampler's tail and finish.
            if (draining_) {
                // There is no resampler if no frame was ever converted.
                if (swr_) {
                    if (pendingOffset_ > 0) {
                        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_));
                        pendingOffset_ = 0;
                    }
                    const int capacity = swr_get_out_samples(swr_, 0);
                    if (capacity > 0) {
                        const size_t used = pending_.size();
                        pending_.resize(used + static_cast<size_t>(capacity) * outChannels_);
                        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pending_.data() + used)};
                        // Null input asks for the samples held back by the rate conversion;
                        // without this the last moments of the file would be lost.
                        const int produced = swr_convert(swr_, out, capacity, nullptr, 0);
                        pending_.resize(used + static_cast<size_t>(std::max(0, produced)) * outChannels_);
                    }
                }
                ended_ = true;
            }
            break;
        }
    }
}

// Writes up to `frames` frames, so `dst` needs room for frames times outChannels_ floats. Asked
// for 1024 with 300 pending, it copies 300, decodes more and carries on. A short count means the
// audio has ended.
int AudioDecoder::read(float* dst, int frames) {
    if (!dst || frames < 1) return 0;
    int done = 0;
    while (done < frames) {
        int ready = pendingFrames();
        if (ready == 0) {
            if (ended_) break;
            decodeMore();
            continue;
        }
        const int take = std::min(ready, frames - done);
        const size_t samples = static_cast<size_t>(take) * outChannels_;
        std::memcpy(dst + static_cast<size_t>(done) * outChannels_, pending_.data() + pendingOffset_,
                    samples * sizeof(float));
        pendingOffset_ += samples;
        done += take;
        if (pendingOffset_ == pending_.size()) {
            pending_.clear();
            pendingOffset_ = 0;
        }
    }
    return done;
}

// `frame` counts at the output rate. Frame 96000 at 48 kHz in a 44.1 kHz file is input sample
// 88200; the 100 ms lead is 4410 samples, so the jump aims at 83790 and convertFrame() drops what
// comes before 88200.
bool AudioDecoder::seek(uint64_t frame) {
    const AVStream* stream = format_->streams[streamIndex_];
    const int inRate = codec_->sample_rate > 0 ? codec_->sample_rate : outRate_;
    const int64_t targetInput = av_rescale(static_cast<int64_t>(frame), inRate, outRate_);
    // Land a little early: a decoder such as MP3's needs a few frames after a jump before its
    // output is right again, and those frames fall before the target and are dropped.
    const int64_t prerollInput = static_cast<int64_t>(inRate) * kSeekPrerollMs / 1000;
    const int64_t landing = std::max<int64_t>(0, targetInput - prerollInput);
    const int64_t timestamp = startPts_ + av_rescale_q(landing, AVRational{1, inRate}, stream->time_base);
    // Some demuxers cannot jump to every point (a FLAC file with few seek points, once read to
    // its end): then from the start, decoding forward to the target.
    if (av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, streamIndex_, INT64_MIN, timestamp, timestamp, 0) < 0 &&
        av_seek_frame(format_, streamIndex_, startPts_, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // Besides dropping frames from the old position, this lets a codec that was already drained
    // take packets again, so a seek works after the end was reached.
    avcodec_flush_buffers(codec_);
    // The resampler also holds samples from before the jump; the next frame builds a fresh one.
    swr_free(&swr_);
    pending_.clear();
    pendingOffset_ = 0;
    draining_ = false;
    ended_ = false;
    seekTargetInput_ = targetInput;
    return true;
}
