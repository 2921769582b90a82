// The AAC thread: opens the AAC-LC encoder for the audio engine's format, queues the
// AudioSpecificConfig, then encodes the mixer's encoder tap in blocks of 1024 frames. Every
// frame pulled is encoded once: the time stamps follow the samples sent, and the sound is
// stretched or shrunk by a few samples per second to stay on the core clock. Between blocks the
// thread sleeps until the mixer says a whole block waits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/encoder_tap.h"
#include "core/core.h"
#include "encoder/aac_config.h"
#include "encoder/audio_clock.h"
#include "encoder/encoder_session.h"
#include "hollin.h"
#include "platform/encoder/ffmpeg_aac_encoder.h"
#include "platform/encoder/pcm_compensator.h"

namespace {

constexpr int kDefaultRate = 48000;
// Blocks refused in a row after which the encoder counts as broken (about a second).
constexpr int kRejectedBlocksLimit = 47;

void emit_packet(const AacPacket& packet) {
    qmx_pkt_push(QMX_PKT_AAC, QMX_PKT_FLAG_KEY, packet.ptsUs, packet.ptsUs, packet.data, packet.size);
}

const char* open_failure_text(AacOpenResult result) {
    switch (result) {
        case AacOpenResult::formatRejected:
            return "AAC encoder rejected the PCM format";
        case AacOpenResult::noConfig:
            return "AAC encoder rejected the output format";
        default:
            return "AAC encoder unavailable";
    }
}

}  // namespace

void aac_thread(EncoderSession& s) {
    core_thread_name("hollin-aac");
    // Without a running audio engine the format is the one the application always asks for;
    // the tap then stays empty and only video is queued.
    int rate = qmx_audio_sample_rate();
    int channels = qmx_audio_channels();
    if (rate <= 0) rate = kDefaultRate;
    if (channels != 1 && channels != 2) channels = 2;
    const int bytesPerSecond = aac_bytes_per_second(qmx_encoder_audio_kbps());

    FfmpegAacEncoder encoder;
    const AacOpenResult opened = encoder.open(rate, channels, bytesPerSecond * 8);
    if (opened != AacOpenResult::ok) {
        qmx_encoder_set_error(open_failure_text(opened));
        s.audioState.store(kEncoderThreadFailed);
        return;
    }
    PcmCompensator compensator;
    if (!compensator.open(rate, channels)) {
        qmx_encoder_set_error("AAC encoder rejected the PCM format");
        s.audioState.store(kEncoderThreadFailed);
        return;
    }
    qmx_pkt_push(QMX_PKT_AAC_CONFIG, QMX_PKT_FLAG_KEY, 0, 0, encoder.audioSpecificConfig(), 2);
    s.audioState.store(kEncoderThreadReady);
    core_log("ffmpeg: AAC encoder ready (%d Hz, %d ch, %d kbps)", rate, channels, bytesPerSecond * 8 / 1000);

    std::vector<int16_t> block(static_cast<size_t>(channels) * FfmpegAacEncoder::kFrameSize, 0);
    // Sound out of the compensator not yet encoded: whole blocks of 1024 frames are taken
    // from its front.
    std::vector<int16_t> fifo;
    size_t fifoAt = 0;
    AudioClock clock(rate);
    const AacPacketSink sink = &emit_packet;
    int rejectedInRow = 0;
    int64_t framesIn = 0;
    int64_t framesOut = 0;
    int corrections = 0;
    int jumps = 0;
    int appliedPpm = 0;
    int largestPpm = 0;
    const size_t blockSamples = block.size();
    WakeWord& tapReady = core_encoder_tap_ready();
    for (;;) {
        // The ticket is taken before looking: a block that arrives after the look wakes the wait.
        const uint32_t ticket = tapReady.ticket();
        if (!s.running.load()) break;
        const int frames = qmx_audio_pull(block.data(), FfmpegAacEncoder::kFrameSize);
        if (frames <= 0) {
            tapReady.wait(ticket);  // the mixer's next block, or the session's stop
            continue;
        }
        framesIn += frames;
        clock.produced(compensator.process(block.data(), frames, fifo));
        const AudioClock::Observation seen = clock.observe(qmx_audio_pending_frames(), core_now_us());
        if (seen.jumpUs > 0) {
            ++jumps;
            core_log("aac: %lld ms of sound never came (the device stalled, restarted or skipped); the timeline moves on",
                     static_cast<long long>(seen.jumpUs / 1000));
        }
        if (seen.decided) {
            // Renewed at every decision: the compensator's correction runs out after a second.
            compensator.setCorrectionPpm(seen.correctionPpm);
            // One line per correction: when one starts, or turns the other way.
            const bool starts = seen.correctionPpm != 0 && (appliedPpm == 0 || (seen.correctionPpm > 0) != (appliedPpm > 0));
            if (starts) {
                ++corrections;
                core_log("aac: sound %+lld ms off the clock, correcting by %d ppm",
                         static_cast<long long>(seen.offsetUs / 1000), seen.correctionPpm);
            }
            appliedPpm = seen.correctionPpm;
            largestPpm = std::max(largestPpm, std::abs(appliedPpm));
        }
        if (!clock.anchored()) continue;
        bool broken = false;
        while (fifo.size() - fifoAt >= blockSamples) {
            const int64_t ptsUs = clock.stamp(FfmpegAacEncoder::kFrameSize);
            const AacEncodeResult result = encoder.encode(fifo.data() + fifoAt, FfmpegAacEncoder::kFrameSize, ptsUs, sink);
            fifoAt += blockSamples;
            framesOut += FfmpegAacEncoder::kFrameSize;
            if (result == AacEncodeResult::ok) {
                rejectedInRow = 0;
                continue;
            }
            if (result == AacEncodeResult::broken || ++rejectedInRow >= kRejectedBlocksLimit) {
                broken = true;
                break;
            }
        }
        if (fifoAt > 0 && fifoAt * 2 >= fifo.size()) {
            fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(fifoAt));
            fifoAt = 0;
        }
        if (broken) {
            s.audioState.store(kEncoderThreadFailed);
            encoder_session_fail(s, "AAC encoder stopped working");
            break;
        }
    }
    core_log("aac: %lld frames in, %lld frames encoded, %d corrections (largest %d ppm), %d jumps",
             static_cast<long long>(framesIn), static_cast<long long>(framesOut), corrections, largestPpm, jumps);
    encoder.close();
}
