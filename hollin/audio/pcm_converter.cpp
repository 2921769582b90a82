/*
 * Wraps one libswresample context for a fixed pair of formats. The constructor either sets the
 * context up completely or leaves swr_ null, and the other methods test for that. Resampling can
 * hold samples back between calls, so one converter should serve one continuous stream, and a call
 * may return fewer frames than the rates suggest.
 */
#include "audio/pcm_converter.h"

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

PcmConverter::PcmConverter(int inRate, int inChannels, int outRate, int outChannels)
    : inRate_(inRate), inChannels_(inChannels), outRate_(outRate), outChannels_(outChannels) {
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                 AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
    if (rc >= 0 && swr) {
        // Unity mapping between mono and stereo instead of the library's -3 dB centre mix.
        std::vector<double> matrix;
        // One weight per input and output pair, with the input count as stride: stereo samples 0.8
        // and 0.4 become 0.6 in mono. The matrix has to be set before swr_init.
        if (inChannels == 1 && outChannels == 2) matrix = {1.0, 1.0};
        if (inChannels == 2 && outChannels == 1) matrix = {0.5, 0.5};
        if (!matrix.empty()) rc = swr_set_matrix(swr, matrix.data(), inChannels);
        if (rc >= 0) rc = swr_init(swr);
    }
    // The context has its own copies of the layouts, so these are released on success and failure
    // alike.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr) {
        swr_free(&swr);
        return;
    }
    swr_ = swr;
}

PcmConverter::~PcmConverter() { swr_free(&swr_); }

int PcmConverter::outputCapacity(int inFrames) const {
    if (!swr_) return 0;
    // An upper bound that includes samples still held from earlier calls, so ask again before each
    // conversion.
    return swr_get_out_samples(swr_, inFrames);
}

int PcmConverter::convert(const int16_t* in, int inFrames, float* out, int outCapacityFrames) {
    if (!swr_ || !in || inFrames < 1 || !out || outCapacityFrames < 1) return -1;
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in)};
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out)};
    const int produced = swr_convert(swr_, outPlanes, outCapacityFrames, inPlanes, inFrames);
    return produced < 0 ? -1 : produced;
}
