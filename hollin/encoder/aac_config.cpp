/*
 * Two independent table lookups: one maps a requested bit rate to an output rate, the other packs
 * the audio format into bits.
 */
#include "encoder/aac_config.h"

namespace {

constexpr int kRatesByIndex[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kDefaultRateIndex = 3;
constexpr int kAacLowComplexity = 2;

struct OutputRate {
    int fromKbps;
    int bytesPerSecond;
};
// Highest threshold first, because the first row reached wins: 150 passes 192 and 160 and takes
// 16000.
constexpr OutputRate kOutputRates[] = {{192, 24000}, {160, 20000}, {128, 16000}, {0, 12000}};

}  // namespace

int aac_bytes_per_second(int audioKbps) {
    for (const OutputRate& rate : kOutputRates) {
        if (audioKbps >= rate.fromKbps) return rate.bytesPerSecond;
    }
    return kOutputRates[3].bytesPerSecond;
}

std::array<uint8_t, 2> aac_audio_specific_config(int sampleRate, int channels) {
    int index = kDefaultRateIndex;
    for (int i = 0; i < static_cast<int>(sizeof kRatesByIndex / sizeof kRatesByIndex[0]); ++i) {
        if (kRatesByIndex[i] == sampleRate) index = i;
    }
    // The 4-bit index straddles the bytes: 48000 Hz stereo has index 3, giving 0x11 and 0x90.
    return {static_cast<uint8_t>((kAacLowComplexity << 3) | (index >> 1)),
            static_cast<uint8_t>(((index & 1) << 7) | ((channels & 0x0F) << 3))};
}
