// The H.264 thread: chooses an encoder, then takes the compositor's frames from the session's
// queue (sleeping until one is queued), applies the live bit rate and key-frame request before
// each one, and queues every access unit as a video packet.
#include <string>

#include "core/core.h"
#include "core/core_state.h"
#include "encoder/encoder_session.h"
#include "encoder/h264_candidates.h"
#include "hollin.h"
#include "video/encoder_frames.h"

namespace {

// Refused frames in a row after which the encoder counts as broken (about a second of video).
constexpr int kRejectedFramesLimit = 30;

H264Params params_for(const EncoderSession& s) {
    const EncoderSettings& settings = core_state().encoder;
    H264Params p;
    p.width = s.width;
    p.height = s.height;
    p.fps = s.fps;
    p.kbps = settings.targetKbps.load();
    p.keyframeSec = settings.keyframeSec.load();
    p.cbr = settings.cbr.load() != 0;
    p.profile = settings.profile.load();
    if (p.kbps < 1) p.kbps = 2500;
    if (p.keyframeSec < 1) p.keyframeSec = 2;
    return p;
}

bool select_encoder(EncoderSession& s, const H264Params& p) {
    const bool preferHw = core_state().encoder.preferHw.load() != 0;
    if (preferHw && encoder_hardware_disabled()) {
        core_log("ffmpeg: hardware encoding disabled for this session (a driver stopped responding earlier)");
    }
    for (const std::string& name : h264_candidates(preferHw, encoder_hardware_disabled())) {
        if (!s.running.load()) return false;
        core_log("ffmpeg: trying %s", name.c_str());
        // Opening a hardware encoder talks to its driver: the watchdog looks on.
        const bool hardware = h264_is_hardware_encoder(name);
        if (hardware) s.videoCall.begin(core_now_us());
        const bool opened = s.encoder.open(name.c_str(), p);
        s.videoCall.end();
        if (s.failed.load()) return false;
        if (opened) {
            core_log("ffmpeg: using %s (%s)", name.c_str(), hardware ? "hardware" : "software");
            return true;
        }
    }
    return false;
}

void apply_live_settings(FfmpegH264Encoder& encoder, bool& forceKey) {
    const int target = qmx_encoder_target_bitrate();
    if (target >= 1 && target != encoder.appliedKbps()) {
        encoder.setBitrate(target);
        core_log("ffmpeg: bitrate → %d kbps", target);
    }
    forceKey = qmx_encoder_take_keyframe_request() == 1;
}

void emit_packet(const H264Packet& packet) {
    qmx_pkt_push(QMX_PKT_H264, packet.key ? QMX_PKT_FLAG_KEY : 0, packet.ptsUs, packet.dtsUs, packet.data,
                 packet.size);
}

}  // namespace

void h264_thread(EncoderSession& s) {
    core_thread_name("hollin-h264");
    const H264Params params = params_for(s);
    if (!select_encoder(s, params)) {
        if (!s.failed.load()) qmx_encoder_set_error("No H.264 encoder is available on this PC");
        s.videoState.store(kEncoderThreadFailed);
        return;
    }
    const std::string name = "FFmpeg: " + s.encoder.name();
    qmx_encoder_set_name(name.c_str());
    const bool hardware = s.encoder.hardware();
    s.videoState.store(kEncoderThreadReady);

    const H264PacketSink sink = &emit_packet;
    Nv12Frame frame;
    int rejectedInRow = 0;
    // Sleeps until the compositor queues a frame; the session's stop interrupts the wait.
    while (s.running.load() && s.frames.waitTake(frame)) {
        bool forceKey = false;
        apply_live_settings(s.encoder, forceKey);
        const double t0 = core_now_seconds();
        H264EncodeResult result = H264EncodeResult::rejected;
        // The encoder was opened for the canvas of the start; a frame of another size is refused.
        if (frame.width == params.width && frame.height == params.height) {
            if (hardware) s.videoCall.begin(core_now_us());
            result = s.encoder.encode(frame.bytes.data(), frame.ptsUs, forceKey, sink);
            s.videoCall.end();
        } else {
            core_log("ffmpeg: frame of %dx%d refused by the %dx%d encoder", frame.width, frame.height, params.width,
                     params.height);
        }
        s.frames.recycle(std::move(frame));
        if (s.failed.load()) break;  // the watchdog gave up on this encoder meanwhile
        if (result == H264EncodeResult::ok) {
            rejectedInRow = 0;
            video_count_encoded((core_now_seconds() - t0) * 1000.0);
            continue;
        }
        if (forceKey) qmx_encoder_request_keyframe();  // the wanted key frame is still owed
        if (result == H264EncodeResult::broken) {
            s.videoState.store(kEncoderThreadFailed);
            encoder_session_fail(s, "H.264 encoder stopped working");
            break;
        }
        qmx_encoder_set_error("H.264 encoder rejected a frame");
        if (++rejectedInRow >= kRejectedFramesLimit) {
            s.videoState.store(kEncoderThreadFailed);
            encoder_session_fail(s, "H.264 encoder rejected a frame");
            break;
        }
    }
    // Frames still inside the encoder are discarded, not emitted.
    s.encoder.close();
}
