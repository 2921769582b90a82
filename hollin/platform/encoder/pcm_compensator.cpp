/*
 * Runs PCM through a libswresample context whose input and output share one rate, layout and
 * sample format, so the length changes only by the correction set. open must succeed first;
 * without a context, setCorrectionPpm does nothing and process appends nothing.
 */
#include "platform/encoder/pcm_compensator.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "core/core.h"

PcmCompensator::~PcmCompensator() { swr_free(&swr_); }

bool PcmCompensator::open(int sampleRate, int channels) {
    swr_free(&swr_);
    rate_ = sampleRate;
    channels_ = channels;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, sampleRate, &layout, AV_SAMPLE_FMT_S16, sampleRate, 0,
                            nullptr) < 0 ||
        !swr_) {
        return false;
    }
    // The resampler runs from the start, so that switching compensation on never changes
    // the delay through it.
    av_opt_set_int(swr_, "flags", SWR_FLAG_RESAMPLE, 0);
    if (swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
    }
    return true;
}

void PcmCompensator::setCorrectionPpm(int ppm) {
    if (!swr_) return;
    // The distance is one second of samples. At 48000 Hz, 100 ppm gives 4.8, cut to 4, and
    // anything under 21 ppm becomes 0, which switches compensation off.
    const int distance = rate_;
    const int delta = static_cast<int>(static_cast<int64_t>(ppm) * distance / 1000000);
    if (swr_set_compensation(swr_, delta, delta == 0 ? 0 : distance) < 0 && delta != 0) {
        core_log("aac: clock correction refused by the resampler");
    }
}

int PcmCompensator::process(const int16_t* pcm, int frames, std::vector<int16_t>& out) {
    if (!swr_ || frames <= 0) return 0;
    // An upper estimate plus 16 spare frames; the second resize trims to what was really made.
    const int room = swr_get_out_samples(swr_, frames) + 16;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room) * channels_);
    // Taken after the resize, which may move the vector's storage.
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(pcm);
    const int made = swr_convert(swr_, &dst, room, &src, frames);
    out.resize(at + static_cast<size_t>(made > 0 ? made : 0) * channels_);
    return made > 0 ? made : 0;
}
