// The AAC thread's fixed choices: the output rate for a requested bit rate and the
// AudioSpecificConfig of AAC-LC for a sample rate and channel count.
#pragma once

#include <array>
#include <cstdint>

// Bytes per second of AAC output for the stored audio kbps: below 128 → 12000 (96 kbps),
// 128–159 → 16000, 160–191 → 20000, 192 and above → 24000.
int aac_bytes_per_second(int audioKbps);

// The 2-byte AudioSpecificConfig: AAC-LC, the sampling frequency index of `sampleRate`
// (index 3, 48 kHz, for a rate without one) and `channels`.
std::array<uint8_t, 2> aac_audio_specific_config(int sampleRate, int channels);
