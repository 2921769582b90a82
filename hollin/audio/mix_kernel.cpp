/*
 * Computes each output sample from the bus samples, the per-frame microphone factor and envelope,
 * and the block's constant gains. With SSE2 and one or two channels, the vector path takes whole
 * groups of four frames and the scalar path finishes the remainder; otherwise the scalar path does
 * everything. Both apply the same arithmetic in the same order, so a change to one must be made in
 * the other or the sound would differ between a block's body and its tail. Both raise the caller's
 * peak array and do not reset it.
 */
#include "audio/mix_kernel.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Both comparisons are false for NaN, so a NaN passes through unchanged.
float clampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

// Frames [from, to) one sample at a time: the reference the vector path matches bit for bit.
void mixScalar(const MixKernelBlock& b, int from, int to, float peak[kAudioBusCount]) {
    const int ch = b.channels;
    for (int i = from; i < to; ++i) {
        float gIn = 0.0f;
        float gOut = 1.0f;
        if (b.crossfading) {
            // Divides by the block's length, not the range's, so a tail continues the ramp. In a
            // block of 10 frames the vector path does 0 to 7 and this starts at 8 with t = 0.8.
            const float t = static_cast<float>(i) / static_cast<float>(b.frames);
            gIn = b.fadeInStart + (b.fadeInEnd - b.fadeInStart) * t;
            gOut = b.fadeOutStart + (b.fadeOutEnd - b.fadeOutStart) * t;
        }
        // One factor and one envelope value serve all channels of a frame, so the stereo balance
        // is kept.
        const float micFactor = b.micFactor[i];
        const float e = b.envelope[i];
        for (int c = 0; c < ch; ++c) {
            const size_t s = static_cast<size_t>(i) * ch + c;
            const float m = b.crossfading ? gIn * b.nextTrack[s] + gOut * b.music[s] : b.music[s];
            const float micOut = micFactor * b.mic[s];
            const float sysOut = b.systemGain * b.system[s];
            const float musOut = b.musicGain * m;
            const float medOut = b.mediaGain * b.media[s];
            const float jinOut = b.jingleGain * b.jingle[s];
            // The jingle is added after the envelope, so ducking does not lower it. With e = 0.25,
            // the three beds summing to 0.4 and a jingle of 0.3, the result is 0.1 + 0.3 = 0.4.
            const float bed = (sysOut + musOut + medOut) * e + jinOut;
            const float programmeSample = clampUnit((micOut + bed) * b.masterGain);
            b.programme[s] = programmeSample;
            // The monitor is taken before masterGain, so the master gain and its mute do not
            // change what is heard locally.
            const float monitor = b.monitorOn ? ((b.monitorMic ? micOut : 0.0f) + bed) * b.monitorVolume : 0.0f;
            if (b.output) b.output[s] = clampUnit(monitor + b.cue[s]);

            // The running peak must be the first argument: std::max returns it when the comparison
            // with a NaN is false. System, music and media are measured before the envelope, so
            // their peaks do not show ducking, and only the master peak is taken after clamping.
            peak[QMX_BUS_MIC] = std::max(peak[QMX_BUS_MIC], std::fabs(micOut));
            peak[QMX_BUS_SYSTEM] = std::max(peak[QMX_BUS_SYSTEM], std::fabs(sysOut));
            peak[QMX_BUS_MUSIC] = std::max(peak[QMX_BUS_MUSIC], std::fabs(musOut));
            peak[QMX_BUS_MEDIA] = std::max(peak[QMX_BUS_MEDIA], std::fabs(medOut));
            peak[QMX_BUS_JINGLE] = std::max(peak[QMX_BUS_JINGLE], std::fabs(jinOut));
            peak[QMX_BUS_CUE] = std::max(peak[QMX_BUS_CUE], std::fabs(b.cue[s]));
            peak[QMX_BUS_MASTER] = std::max(peak[QMX_BUS_MASTER], std::fabs(programmeSample));
        }
    }
}

#if defined(__SSE2__)

// Each operation below is the scalar one lane by lane, in the same order, so the results are
// identical. _mm_min_ps(a, x) is "a < x ? a : x" and _mm_max_ps(a, x) is "a > x ? a : x", which
// keeps clampUnit's and std::max's handling of NaN.
struct Lanes {
    // Block constants spread over four lanes once, so mixFour does not rebuild them for each
    // group.
    __m128 systemGain, musicGain, mediaGain, jingleGain, masterGain, monitorVolume;
    __m128 one, minusOne, absMask, zero;
    // Each lane keeps its own maximum during the loop; mixVector folds the four into one at the
    // end.
    __m128 peak[kAudioBusCount];
};

// The limits go first because these instructions return the second operand when either is NaN,
// which here is v, as in clampUnit.
inline __m128 clampUnit4(const Lanes& k, __m128 v) { return _mm_max_ps(k.minusOne, _mm_min_ps(k.one, v)); }
// The mask clears the sign bit, giving the magnitude. The old peak goes second so that it survives
// a NaN sample.
inline void raise(__m128& peak, const Lanes& k, __m128 v) { peak = _mm_max_ps(_mm_and_ps(v, k.absMask), peak); }

// Four samples from `s` on; micFactor, envelope and the fade gains already spread per sample.
__attribute__((always_inline)) inline void mixFour(const MixKernelBlock& b, Lanes& k, size_t s, __m128 micFactor, __m128 e, __m128 gIn, __m128 gOut) {
    // Unaligned loads and stores are used throughout, so the block's buffers need no 16-byte
    // alignment.
    __m128 m = _mm_loadu_ps(b.music + s);
    if (b.crossfading) m = _mm_add_ps(_mm_mul_ps(gIn, _mm_loadu_ps(b.nextTrack + s)), _mm_mul_ps(gOut, m));
    const __m128 micOut = _mm_mul_ps(micFactor, _mm_loadu_ps(b.mic + s));
    const __m128 sysOut = _mm_mul_ps(k.systemGain, _mm_loadu_ps(b.system + s));
    const __m128 musOut = _mm_mul_ps(k.musicGain, m);
    const __m128 medOut = _mm_mul_ps(k.mediaGain, _mm_loadu_ps(b.media + s));
    const __m128 jinOut = _mm_mul_ps(k.jingleGain, _mm_loadu_ps(b.jingle + s));
    // Float addition is not associative, so this grouping must stay that of the scalar path:
    // system plus music, plus media, times the envelope, plus jingle.
    const __m128 bed = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(sysOut, musOut), medOut), e), jinOut);
    const __m128 programmeSample = clampUnit4(k, _mm_mul_ps(_mm_add_ps(micOut, bed), k.masterGain));
    _mm_storeu_ps(b.programme + s, programmeSample);
    const __m128 cue = _mm_loadu_ps(b.cue + s);
    if (b.output) {
        __m128 monitor = k.zero;
        if (b.monitorOn) monitor = _mm_mul_ps(_mm_add_ps(b.monitorMic ? micOut : k.zero, bed), k.monitorVolume);
        _mm_storeu_ps(b.output + s, clampUnit4(k, _mm_add_ps(monitor, cue)));
    }
    raise(k.peak[QMX_BUS_MIC], k, micOut);
    raise(k.peak[QMX_BUS_SYSTEM], k, sysOut);
    raise(k.peak[QMX_BUS_MUSIC], k, musOut);
    raise(k.peak[QMX_BUS_MEDIA], k, medOut);
    raise(k.peak[QMX_BUS_JINGLE], k, jinOut);
    raise(k.peak[QMX_BUS_CUE], k, cue);
    raise(k.peak[QMX_BUS_MASTER], k, programmeSample);
}

// Frames [0, 4 * (n / 4)) four frames at a time; returns the first frame not done.
int mixVector(const MixKernelBlock& b, float peak[kAudioBusCount]) {
    Lanes k;
    k.systemGain = _mm_set1_ps(b.systemGain);
    k.musicGain = _mm_set1_ps(b.musicGain);
    k.mediaGain = _mm_set1_ps(b.mediaGain);
    k.jingleGain = _mm_set1_ps(b.jingleGain);
    k.masterGain = _mm_set1_ps(b.masterGain);
    k.monitorVolume = _mm_set1_ps(b.monitorVolume);
    k.one = _mm_set1_ps(1.0f);
    k.minusOne = _mm_set1_ps(-1.0f);
    k.absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    k.zero = _mm_setzero_ps();
    for (auto& p : k.peak) p = _mm_setzero_ps();

    const __m128 frames = _mm_set1_ps(static_cast<float>(b.frames));
    const __m128 inStart = _mm_set1_ps(b.fadeInStart);
    const __m128 inSpan = _mm_set1_ps(b.fadeInEnd - b.fadeInStart);
    const __m128 outStart = _mm_set1_ps(b.fadeOutStart);
    const __m128 outSpan = _mm_set1_ps(b.fadeOutEnd - b.fadeOutStart);
    // Rounds down to a multiple of four: 10 frames give 8, and fewer than 4 give 0, leaving the
    // whole block to mixScalar.
    const int end = b.frames & ~3;
    for (int i = 0; i < end; i += 4) {
        const __m128 micFactor = _mm_loadu_ps(b.micFactor + i);
        const __m128 e = _mm_loadu_ps(b.envelope + i);
        __m128 gIn = k.zero;
        __m128 gOut = k.one;
        if (b.crossfading) {
            // Four consecutive frame indices, converted and then divided as in the scalar path;
            // multiplying by a reciprocal could round differently.
            const __m128 t = _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3)), frames);
            gIn = _mm_add_ps(inStart, _mm_mul_ps(inSpan, t));
            gOut = _mm_add_ps(outStart, _mm_mul_ps(outSpan, t));
        }
        const size_t s = static_cast<size_t>(i) * b.channels;
        if (b.channels == 1) {
            mixFour(b, k, s, micFactor, e, gIn, gOut);
        } else {
            // In stereo, four frames are eight samples, so each per-frame value is doubled.
            // Factors a b c d become a a b b for the first call and c c d d for the second.
            mixFour(b, k, s, _mm_unpacklo_ps(micFactor, micFactor), _mm_unpacklo_ps(e, e),
                    _mm_unpacklo_ps(gIn, gIn), _mm_unpacklo_ps(gOut, gOut));
            mixFour(b, k, s + 4, _mm_unpackhi_ps(micFactor, micFactor), _mm_unpackhi_ps(e, e),
                    _mm_unpackhi_ps(gIn, gIn), _mm_unpackhi_ps(gOut, gOut));
        }
    }
    // Lane maxima: the values are magnitudes (never NaN), so their order does not matter.
    for (int bus = 0; bus < kAudioBusCount; ++bus) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, k.peak[bus]);
        for (float v : lanes) peak[bus] = std::max(peak[bus], v);
    }
    return end;
}

#endif

}  // namespace

void mix_kernel_run(const MixKernelBlock& b, float peak[kAudioBusCount]) {
    int done = 0;
#if defined(__SSE2__)
    // The vector path treats anything other than mono as stereo, so other channel counts must not
    // reach it.
    if (b.channels == 1 || b.channels == 2) done = mixVector(b, peak);
#endif
    // Starts at the first frame not yet done; when the vector path covered the whole block, the
    // range is empty.
    mixScalar(b, done, b.frames, peak);
}
