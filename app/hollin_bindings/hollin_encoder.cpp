// Encoder session and the encoded-packet queue.
#include "hollin_bindings/hollin.h"

#include "hollin_bindings/hollin_library.h"
#include "hollin_bindings/hollin_text.h"

namespace {

constexpr int kProfileMain = 1;
constexpr int kKeyframeFlag = 1;

}  // namespace

bool Hollin::encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr, bool hardware) {
    return callExport<HollinExportId::qmx_encoder_start>(kbps, audioKbps, keyframeSec, cbr ? 1 : 0, hardware ? 1 : 0,
                                                 kProfileMain) == 0;
}

void Hollin::encoderStop() { callExport<HollinExportId::qmx_encoder_stop>(); }

QString Hollin::encoderError() {
    return textFromCore(callExport<HollinExportId::qmx_encoder_error>());
}

QString Hollin::encoderName() {
    return textFromCore(callExport<HollinExportId::qmx_encoder_name>());
}

int Hollin::encoderBitrate() { return callExport<HollinExportId::qmx_encoder_target_bitrate>(); }

void Hollin::setEncoderBitrate(int kbps) { callExport<HollinExportId::qmx_encoder_set_bitrate>(kbps); }

void Hollin::requestKeyframe() { callExport<HollinExportId::qmx_encoder_request_keyframe>(); }

int Hollin::packetCount() { return callExport<HollinExportId::qmx_pkt_count>(); }

int Hollin::packetWaitFd() { return callExport<HollinExportId::qmx_pkt_wait_fd>(); }

bool Hollin::packetsAreAvcc() { return callExport<HollinExportId::qmx_pkt_video_format>() == 1; }

std::optional<EncodedPacket> Hollin::packetPop() {
    // Both exports are bound before the peek, so a missing read cannot strand a peeked packet.
    auto peek = HollinLibrary::instance().bound<HollinExportId::qmx_pkt_peek>();
    auto read = HollinLibrary::instance().bound<HollinExportId::qmx_pkt_read>();

    int kind = 0;
    int flags = 0;
    int64_t ptsUs = 0;
    int64_t dtsUs = 0;
    int size = 0;
    if (peek(&kind, &flags, &ptsUs, &dtsUs, &size) != 1 || size < 0) {
        return std::nullopt;
    }
    // The core keeps the peeked packet at the head until this read (a trim by a concurrent
    // push spares it), so header and payload belong to the same packet.
    QByteArray payload(size, Qt::Uninitialized);
    const int copied = read(reinterpret_cast<uint8_t*>(payload.data()), size);
    if (copied < 0) {
        return std::nullopt;  // emptied meanwhile, or larger than announced: it stays queued
    }
    payload.truncate(copied);
    return EncodedPacket{kind, flags == kKeyframeFlag, ptsUs, dtsUs, std::move(payload)};
}
