/*
 * Decodes on demand: readPicture and readSound each ask their own decoder for output, then feed it
 * from their own queue, then pull packets through demuxOne, and finally drain it. Calls to the two
 * can therefore be interleaved, within the queue cap. A seek moves the shared demuxer, empties
 * both queues and decoders and sets time limits, and the following reads decode and discard until
 * they pass those limits. If a seek yields no picture, readPicture retries once from the start of
 * the file. A delivered picture stays in picture_, where pushPicture and pictureRgba convert it as
 * needed.
 */
#include "platform/media/media_reader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/core.h"
#include "hollin.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/ffmpeg/local_input.h"

namespace {

// The demuxers of the studio's video formats: mp4, mov, m4v (mov); mkv, webm (matroska);
// avi; ts, mts (mpegts); wmv (asf). Playlist and concatenation demuxers, which would read
// further files named inside this one, are left out.
constexpr const char* kAllowedFormats = "mov,matroska,webm,avi,mpegts,asf";

// A queue of packets of the stream not being read is capped, so a badly interleaved file
// cannot make the reader hold the whole stream in memory; the oldest packets go first.
constexpr size_t kMaxQueuedBytes = 32u << 20;

constexpr int kMinOutRate = 8000;
constexpr int kMaxOutRate = 192000;
constexpr int kFallbackRate = 48000;

constexpr double kLatestSeekS = 1.0e9;

void clearQueue(std::deque<AVPacket*>& queue, size_t& bytes) {
    for (AVPacket* p : queue) av_packet_free(&p);
    queue.clear();
    bytes = 0;
}

// Takes ownership of the packet. The newest packet is kept even when it alone exceeds the cap, so
// the stream can still advance. With 20 MiB queued, a 15 MiB packet makes 35 MiB, and packets
// leave from the front until at most 32 MiB remain.
void enqueue(std::deque<AVPacket*>& queue, size_t& bytes, AVPacket* packet) {
    queue.push_back(packet);
    bytes += static_cast<size_t>(std::max(packet->size, 0));
    while (bytes > kMaxQueuedBytes && queue.size() > 1) {
        AVPacket* oldest = queue.front();
        queue.pop_front();
        bytes -= static_cast<size_t>(std::max(oldest->size, 0));
        av_packet_free(&oldest);
    }
}

// Ownership passes to the caller, who must free the packet after sending it.
AVPacket* dequeue(std::deque<AVPacket*>& queue, size_t& bytes) {
    if (queue.empty()) return nullptr;
    AVPacket* packet = queue.front();
    queue.pop_front();
    bytes -= static_cast<size_t>(std::max(packet->size, 0));
    return packet;
}

// The YUVJ formats mean full range by themselves, whatever the frame's range tag says. For other
// formats only an explicit JPEG tag counts, so an untagged frame is treated as limited range.
bool isFullRange(const AVFrame* f) {
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// Picks the matrix for libswscale. A frame that names no matrix, or one not listed here, is read
// as BT.601.
int swsColourspace(const AVFrame* f) {
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    default:
        return SWS_CS_ITU601;
    }
}

}  // namespace

std::unique_ptr<MediaReader> MediaReader::open(const char* path, bool wantSound, std::string* reason) {
    std::string why;
    // Each handle starts as null, so when openFile fails halfway the destructor can release just
    // what was made.
    std::unique_ptr<MediaReader> reader(new MediaReader());
    if (!reader->openFile(path, wantSound, why)) {
        if (reason) *reason = why;
        return nullptr;
    }
    return reader;
}

MediaReader::~MediaReader() {
    clearQueue(videoQueue_, videoQueueBytes_);
    clearQueue(audioQueue_, audioQueueBytes_);
    av_frame_free(&picture_);
    av_frame_free(&skipped_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    swr_free(&swr_);
    sws_freeContext(sws_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
}

bool MediaReader::openFile(const char* path, bool wantSound, std::string& reason) {
    if (!path || !*path) {
        reason = "no file name";
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) {
        reason = "not a local file";
        return false;
    }
    int rc = ffmpeg_open_local_input(&format_, path, kAllowedFormats);
    if (rc < 0) {
        reason = "not a readable video file (" + ffmpeg_error_text(rc) + ")";
        return false;
    }
    rc = avformat_find_stream_info(format_, nullptr);
    if (rc < 0) {
        reason = "cannot read the streams (" + ffmpeg_error_text(rc) + ")";
        return false;
    }
    if (!openVideo(reason)) return false;
    // The result is ignored on purpose: a clip whose sound cannot be decoded still opens, and
    // hasSound() then reports false.
    if (wantSound) openSound();

    // Container times are in microseconds, so a start_time of 1,400,000 becomes 1.4 s. frameTime
    // subtracts this value and reposition adds it back.
    startS_ = format_->start_time != AV_NOPTS_VALUE ? static_cast<double>(format_->start_time) / AV_TIME_BASE : 0.0;
    durationS_ = format_->duration > 0 ? static_cast<double>(format_->duration) / AV_TIME_BASE : 0.0;
    packet_ = av_packet_alloc();
    picture_ = av_frame_alloc();
    skipped_ = av_frame_alloc();
    sound_ = av_frame_alloc();
    if (!packet_ || !picture_ || !skipped_ || !sound_) {
        reason = "out of memory";
        return false;
    }
    return true;
}

int media_decode_threads(int cores, int width, int height, double fps) {
    // Worked out in double, so large sizes cannot overflow an int, and negative inputs count as 0.
    // A 3840 x 2160 clip at 60 pictures a second gives 497,664,000 pixels per second, eight times
    // the 1080p30 rate passed below.
    const double rate = std::max(width, 0) * static_cast<double>(std::max(height, 0)) * (fps > 0.0 ? fps : 0.0);
    return core_threads_for_pixel_rate(cores, rate, 1920.0 * 1080.0 * 30.0);
}

bool MediaReader::openVideo(std::string& reason) {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* s = format_->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art, not a picture stream
        videoIndex_ = static_cast<int>(i);
        break;
    }
    if (videoIndex_ < 0) {
        reason = "no video stream";
        return false;
    }
    AVStream* stream = format_->streams[videoIndex_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        reason = "no decoder for the video stream";
        return false;
    }
    video_ = avcodec_alloc_context3(codec);
    if (!video_ || avcodec_parameters_to_context(video_, stream->codecpar) < 0) {
        reason = "cannot set up the video decoder";
        return false;
    }
    const AVRational guessed = av_guess_frame_rate(format_, stream, nullptr);
    // The thread count has to be set before avcodec_open2, which starts the decoder's threads. A
    // stream without a usable frame rate is sized as if it ran at 30.
    video_->thread_count =
        media_decode_threads(static_cast<int>(std::thread::hardware_concurrency()), stream->codecpar->width,
                             stream->codecpar->height, guessed.num > 0 && guessed.den > 0 ? av_q2d(guessed) : 30.0);
    video_->pkt_timebase = stream->time_base;
    const int rc = avcodec_open2(video_, codec, nullptr);
    if (rc < 0) {
        reason = "cannot open the video decoder (" + ffmpeg_error_text(rc) + ")";
        return false;
    }
    width_ = stream->codecpar->width;
    height_ = stream->codecpar->height;
    if (guessed.num > 0 && guessed.den > 0) {
        const double interval = av_q2d(av_inv_q(guessed));
        // Only rates between 1 and 1000 pictures a second are believed; otherwise the default of
        // 0.04 s stays. The interval matters later, both as the step for pictures without a time
        // stamp and as the tolerance of a seek.
        if (interval > 0.001 && interval < 1.0) frameIntervalS_ = interval;
    }
    return true;
}

// Only the first audio stream is tried. The members are set once its decoder is open, so any
// failure leaves audioIndex_ at -1, and demuxOne then discards sound packets instead of queueing
// them.
bool MediaReader::openSound() {
    int index = -1;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) return false;
    AVStream* stream = format_->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return false;
    ctx->pkt_timebase = stream->time_base;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0 ||
        ctx->ch_layout.nb_channels < 1) {
        avcodec_free_context(&ctx);
        return false;
    }
    audio_ = ctx;
    audioIndex_ = index;
    // A rate of 44100 is kept, while 4000 is replaced by 48000 and resampled. More than two
    // channels are mixed down to stereo, so a 5.1 track gives two.
    outRate_ = ctx->sample_rate >= kMinOutRate && ctx->sample_rate <= kMaxOutRate ? ctx->sample_rate : kFallbackRate;
    outChannels_ = std::min(ctx->ch_layout.nb_channels, 2);
    return true;
}

// True means a packet was consumed, not that one was queued: packets of other streams are freed
// here. Callers therefore loop and look at their queue again. Once reading fails, demuxEnded_
// keeps the demuxer from being asked again until forgetDecoded clears it.
bool MediaReader::demuxOne() {
    if (demuxEnded_) return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        demuxEnded_ = true;
        return false;
    }
    const int rc = av_read_frame(format_, packet);
    if (rc < 0) {
        av_packet_free(&packet);
        demuxEnded_ = true;  // the end of the file, or a read error that ends it
        return false;
    }
    if (packet->stream_index == videoIndex_) {
        enqueue(videoQueue_, videoQueueBytes_, packet);
    } else if (packet->stream_index == audioIndex_ && audioIndex_ >= 0) {
        enqueue(audioQueue_, audioQueueBytes_, packet);
    } else {
        av_packet_free(&packet);
    }
    return true;
}

// Converts a stream time stamp to seconds on the reader's clock. In a 1/90000 time base, 126000 is
// 1.4 s, and in a file that starts at 1.4 s the frame is reported at 0. A frame without any time
// stamp gets the caller's estimate.
double MediaReader::frameTime(const AVFrame* frame, int streamIndex, double fallback) const {
    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE) return fallback;
    return static_cast<double>(ts) * av_q2d(format_->streams[streamIndex]->time_base) - startS_;
}

// Each pass of the loop takes one step: receive a picture, else send a queued packet, else demux
// one more, else start draining. Every step returns to the receive call, because one packet may
// yield no picture or several.
MediaRead MediaReader::readPicture(double& timeS) {
    dropPicture();
    for (;;) {
        int rc = avcodec_receive_frame(video_, picture_);
        if (rc == 0) {
            // A picture without a time stamp is placed one interval after the previous one. Right
            // after a seek lastPictureS_ is negative, so the estimate is 0.
            const double fallback = lastPictureS_ >= 0.0 ? lastPictureS_ + frameIntervalS_ : 0.0;
            const double t = frameTime(picture_, videoIndex_, fallback);
            lastPictureS_ = t;
            if (videoSkipBeforeS_ >= 0.0 && t < videoSkipBeforeS_) {
                // Before the seek target: keep it only as the answer for a target past the end.
                av_frame_unref(skipped_);
                av_frame_move_ref(skipped_, picture_);
                continue;
            }
            // The first picture at or past the limit ends the skipping, so later pictures are
            // delivered whatever their time. It also answers the seek, which rules out the retry
            // from the start.
            videoSkipBeforeS_ = -1.0;
            seekUnanswered_ = false;
            av_frame_unref(skipped_);
            width_ = picture_->width;
            height_ = picture_->height;
            pictureHeld_ = true;
            timeS = t;
            return MediaRead::Ok;
        }
        // This code means the decoder has no output left and wants input, so the packet sent next
        // will not be turned away for lack of room.
        if (rc == AVERROR(EAGAIN)) {
            if (AVPacket* packet = dequeue(videoQueue_, videoQueueBytes_)) {
                rc = avcodec_send_packet(video_, packet);
                av_packet_free(&packet);
                (void)rc;  // a damaged packet is skipped; the decoder carries on with the next
                continue;
            }
            if (!demuxEnded_) {
                demuxOne();
                continue;
            }
            if (!videoDraining_) {
                videoDraining_ = true;
                // A null packet asks the decoder for the pictures it still holds back for
                // reordering. The flag ensures it is sent once; after the last picture the receive
                // call reports the end and control falls through.
                avcodec_send_packet(video_, nullptr);
                continue;
            }
        }
        // The end of the stream (or a decoder that cannot go on).
        if (seekUnanswered_ && !skipped_->data[0] && !seekFromStart_) {
            // The seek gave no picture at all (it landed past the key picture it needed, as in
            // a transport stream): decode forward from the very start instead.
            seekFromStart_ = true;
            // rewindToStart goes through forgetDecoded, which clears both limits. They are saved
            // and put back so that decoding from the start still drops everything before the
            // target, for sound as well as pictures.
            const double skipBeforeS = videoSkipBeforeS_;
            const double soundSkipS = soundSkipBeforeS_;
            if (!rewindToStart()) return MediaRead::End;
            videoSkipBeforeS_ = skipBeforeS;
            soundSkipBeforeS_ = soundSkipS;
            continue;
        }
        if (videoSkipBeforeS_ >= 0.0 && skipped_->data[0]) {
            // A target past the last picture: the last picture stands for it.
            videoSkipBeforeS_ = -1.0;
            seekUnanswered_ = false;
            // Seeking to 60 s in a 10 s clip at 25 pictures a second drops every picture, then
            // returns the last one with its own time, 9.96 s. The receive call has already emptied
            // picture_, so the move overwrites no live reference.
            av_frame_move_ref(picture_, skipped_);
            width_ = picture_->width;
            height_ = picture_->height;
            pictureHeld_ = true;
            timeS = lastPictureS_;
            return MediaRead::Ok;
        }
        return MediaRead::End;
    }
}

void MediaReader::dropPicture() {
    if (picture_) av_frame_unref(picture_);
    pictureHeld_ = false;
}

int MediaReader::pushPicture(int source, int64_t tsUs) {
    if (!pictureHeld_) return -1;
    const AVFrame* f = picture_;
    const int w = f->width;
    const int h = f->height;
    // Limited-range I420 and NV12 go to the source straight from the decoder's planes. The range
    // needs its own test because plain YUV420P can also be tagged full range, and those frames
    // must be rescaled first.
    if (!isFullRange(f)) {
        if (f->format == AV_PIX_FMT_YUV420P) {
            return qmx_source_push_i420(source, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                                        f->linesize[2], w, h, tsUs);
        }
        if (f->format == AV_PIX_FMT_NV12) {
            return qmx_source_push_nv12(source, f->data[0], f->linesize[0], f->data[1], f->linesize[1], w, h, tsUs);
        }
    }
    // Any other layout, depth or range: converted to limited-range I420, which the source takes.
    sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_YUV420P,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return -1;
    // Set on every call, since the context is reused on the basis of size, format and flags, and a
    // change of matrix or range alone would go unnoticed. The output is BT.601 in limited range.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(swsColourspace(f)), isFullRange(f) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
    // Chroma sizes round up so that an odd last column or row keeps its colour. A 1919 x 1079
    // picture has chroma planes of 960 x 540, 518,400 bytes each, after 2,070,601 bytes of luma.
    const int chromaW = (w + 1) / 2;
    const int chromaH = (h + 1) / 2;
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    const size_t chromaBytes = static_cast<size_t>(chromaW) * chromaH;
    i420_.resize(lumaBytes + 2 * chromaBytes);
    uint8_t* planes[4] = {i420_.data(), i420_.data() + lumaBytes, i420_.data() + lumaBytes + chromaBytes, nullptr};
    int strides[4] = {w, chromaW, chromaW, 0};
    if (sws_scale(sws_, f->data, f->linesize, 0, h, planes, strides) <= 0) return -1;
    return qmx_source_push_i420(source, planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], w, h, tsUs);
}

bool MediaReader::pictureRgba(std::vector<uint8_t>& rgba) {
    if (!pictureHeld_) return false;
    const AVFrame* f = picture_;
    const int w = f->width;
    const int h = f->height;
    if (w < 1 || h < 1) return false;
    // Shares sws_ with pushPicture. Calling the two in turn on one reader makes libswscale rebuild
    // the context each time, because their output formats differ.
    sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGBA,
                                SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    const int* table = sws_getCoefficients(swsColourspace(f));
    // The 1 after the second table asks for full-range output, so limited-range black and white
    // become 0 and 255 in the RGBA bytes.
    sws_setColorspaceDetails(sws_, table, isFullRange(f) ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
    rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * 4, 0, 0, 0};
    return sws_scale(sws_, f->data, f->linesize, 0, h, planes, strides) > 0;
}

// Follows the same steps as readPicture on the audio decoder and queue. The count returned in
// `frames` is per channel: 2048 values in stereo are 1024 frames.
MediaRead MediaReader::readSound(const int16_t*& pcm, int& frames, double& timeS) {
    pcm = nullptr;
    frames = 0;
    if (audioIndex_ < 0) return MediaRead::End;
    for (;;) {
        int rc = avcodec_receive_frame(audio_, sound_);
        if (rc == 0) {
            const double t = frameTime(sound_, audioIndex_, nextSoundS_);
            const int rate = sound_->sample_rate > 0 ? sound_->sample_rate : outRate_;
            const double end = t + static_cast<double>(sound_->nb_samples) / rate;
            nextSoundS_ = end;
            // A block is dropped only when it ends at or before the target. One that straddles the
            // target is delivered whole with its earlier start time: for a target of 2.0 s, 1024
            // samples at 48000 starting at 1.99 s end near 2.011 s and are kept.
            if (soundSkipBeforeS_ >= 0.0 && end <= soundSkipBeforeS_) {
                av_frame_unref(sound_);
                continue;
            }
            soundSkipBeforeS_ = -1.0;
            const bool converted = convertSound(sound_);
            av_frame_unref(sound_);
            if (!converted) return MediaRead::End;
            // The resampler may hold back its first samples and produce nothing, which is not the
            // end of the stream, so reading goes on.
            if (pcm_.empty()) continue;
            pcm = pcm_.data();
            frames = static_cast<int>(pcm_.size() / static_cast<size_t>(outChannels_));
            timeS = t;
            return MediaRead::Ok;
        }
        if (rc == AVERROR(EAGAIN)) {
            if (AVPacket* packet = dequeue(audioQueue_, audioQueueBytes_)) {
                avcodec_send_packet(audio_, packet);  // a damaged packet is skipped
                av_packet_free(&packet);
                continue;
            }
            if (!demuxEnded_) {
                demuxOne();
                continue;
            }
            if (!audioDraining_) {
                audioDraining_ = true;
                avcodec_send_packet(audio_, nullptr);
                continue;
            }
        }
        return MediaRead::End;
    }
}

bool MediaReader::convertSound(const AVFrame* frame) {
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : outRate_;
    const int inChannels = frame->ch_layout.nb_channels;
    if (inChannels < 1) return false;
    // The resampler is kept between blocks because it carries samples over from one to the next.
    // It is rebuilt only when the input rate, sample format or channel count changes, as can
    // happen in mid-stream.
    if (!swr_ || inRate != swrInRate_ || frame->format != swrInFormat_ || inChannels != swrInChannels_) {
        swr_free(&swr_);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, outChannels_);
        AVChannelLayout inLayout{};
        // Such a layout gives a channel count but no speaker positions. The default layout for
        // that count supplies the positions the mix needs.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&inLayout, inChannels);
        } else {
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        }
        const int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, outRate_, &inLayout,
                                           static_cast<AVSampleFormat>(frame->format), inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0 || !swr_ || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        // Recorded only after a successful init, so these values describe the resampler in use.
        swrInRate_ = inRate;
        swrInFormat_ = frame->format;
        swrInChannels_ = inChannels;
    }
    // An upper bound that includes samples still delayed inside the resampler. The buffer is sized
    // to it first and cut to the number actually produced afterwards.
    const int capacity = swr_get_out_samples(swr_, frame->nb_samples);
    if (capacity < 0) return false;
    pcm_.resize(static_cast<size_t>(capacity) * outChannels_);
    // Packed 16-bit output has all channels in one plane, so one pointer is enough. The input goes
    // through extended_data, which also covers planar sound with more than eight channels.
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm_.data())};
    const int produced = swr_convert(swr_, out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
    if (produced < 0) return false;
    pcm_.resize(static_cast<size_t>(produced) * outChannels_);
    return true;
}

bool MediaReader::seek(double seconds) {
    const double target = std::max(seconds, 0.0);
    // Must come before the assignments below, because it clears both limits. If the demuxer
    // refuses the seek, the queues, decoders and limits stay as they were.
    if (!reposition(target)) return false;
    seekFromStart_ = false;
    seekUnanswered_ = true;
    nextSoundS_ = target;
    // A picture within half an interval of the target counts as the target's picture.
    videoSkipBeforeS_ = target > 0.0 ? target - frameIntervalS_ / 2.0 : -1.0;
    // For a target of 2.0 s and 0.04 s per picture, the picture limit is 1.98 and the sound limit
    // 2.0. A target of 0 switches both off, since nothing needs skipping.
    soundSkipBeforeS_ = target > 0.0 ? target : -1.0;
    return true;
}

bool MediaReader::reposition(double targetS) {
    // Far past any real clip, yet small enough to stay a valid time stamp.
    const double clampedS = std::min(targetS, kLatestSeekS);
    // startS_ is added back because the demuxer works with the file's own times: 2.0 s in a file
    // starting at 1.4 s becomes 3,400,000.
    const int64_t ts = static_cast<int64_t>((clampedS + startS_) * AV_TIME_BASE);
    // Passing ts as both the wanted and the highest position makes the demuxer land at or before
    // the target, never after it. Stream -1 means the times are in AV_TIME_BASE units.
    if (avformat_seek_file(format_, -1, INT64_MIN, ts, ts, 0) < 0) return false;
    forgetDecoded();
    return true;
}

bool MediaReader::rewindToStart() {
    int rc = -1;
    // A byte seek needs neither an index nor time stamps, so it is tried first where the demuxer
    // allows it. Otherwise the earliest possible time stamp is requested.
    if (!(format_->iformat->flags & AVFMT_NO_BYTE_SEEK)) rc = av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
    if (rc < 0) rc = avformat_seek_file(format_, -1, INT64_MIN, INT64_MIN, INT64_MIN, 0);
    if (rc < 0) return false;
    forgetDecoded();
    return true;
}

// Must follow each successful move of the demuxer, or old packets and reference pictures would mix
// with the new position. Flushing also lets a drained decoder accept packets again, which is why
// the draining flags are reset with it. seekUnanswered_ and seekFromStart_ are left alone because
// the retry in readPicture depends on them.
void MediaReader::forgetDecoded() {
    clearQueue(videoQueue_, videoQueueBytes_);
    clearQueue(audioQueue_, audioQueueBytes_);
    avcodec_flush_buffers(video_);
    if (audio_) avcodec_flush_buffers(audio_);
    if (swr_) swr_init(swr_);  // forget the resampler's delayed samples
    dropPicture();
    av_frame_unref(skipped_);
    demuxEnded_ = false;
    videoDraining_ = false;
    audioDraining_ = false;
    lastPictureS_ = -1.0;
    videoSkipBeforeS_ = -1.0;
    soundSkipBeforeS_ = -1.0;
}
