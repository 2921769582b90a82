// The AAC thread: opens the AAC-LC encoder for the audio engine's format, queues the
// AudioSpecificConfig, then encodes the mixer's encoder tap in blocks of 1024 frames stamped
// on the core clock.
#include <cstdint>
#include <vector>

#include "core/core.h"
#include "encoder/aac_config.h"
#include "encoder/audio_clock.h"
#include "encoder/encoder_session.h"
#include "hollin.h"
#include "platform/encoder/ffmpeg_aac_encoder.h"

namespace {

constexpr int kPullPollMs = 4;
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
    qmx_pkt_push(QMX_PKT_AAC_CONFIG, QMX_PKT_FLAG_KEY, 0, 0, encoder.audioSpecificConfig(), 2);
    s.audioState.store(kEncoderThreadReady);
    core_log("ffmpeg: AAC encoder ready (%d Hz, %d ch, %d kbps)", rate, channels, bytesPerSecond * 8 / 1000);

    std::vector<int16_t> block(static_cast<size_t>(channels) * FfmpegAacEncoder::kFrameSize, 0);
    AudioClock clock(rate, core_now_us());
    const AacPacketSink sink = &emit_packet;
    bool holding = false;
    int rejectedInRow = 0;
    while (s.running.load()) {
        const int frames = qmx_audio_pull(block.data(), FfmpegAacEncoder::kFrameSize);
        if (frames <= 0) {
            core_sleep_ms(kPullPollMs);
            continue;
        }
        const AudioClock::Stamp stamp = clock.next(frames, qmx_audio_pending_frames(), core_now_us());
        if (stamp.step == AudioClock::Step::held) {
            if (!holding) {
                core_log("aac: audio clock ahead by %lld ms, holding it", static_cast<long long>(-stamp.driftUs / 1000));
            }
            holding = true;
            continue;
        }
        holding = false;
        if (stamp.step == AudioClock::Step::resynced) {
            core_log("aac: resync audio clock by %lld ms", static_cast<long long>(stamp.driftUs / 1000));
        }
        const AacEncodeResult result = encoder.encode(block.data(), frames, stamp.ptsUs, sink);
        if (result == AacEncodeResult::ok) {
            rejectedInRow = 0;
            continue;
        }
        if (result == AacEncodeResult::broken || ++rejectedInRow >= kRejectedBlocksLimit) {
            s.audioState.store(kEncoderThreadFailed);
            encoder_session_fail(s, "AAC encoder stopped working");
            break;
        }
    }
    encoder.close();
}
