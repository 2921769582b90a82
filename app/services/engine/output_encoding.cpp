/*
 * Starts from the operator's settings, lowers them to the channel's caps where those apply, then
 * repairs parity and the peak rate last, so both hold on either path.
 */
#include "services/engine/output_encoding.h"

#include "services/store/settings.h"

#include <algorithm>
#include <cmath>

namespace {

int evenDown(int value) { return value & ~1; }

}  // namespace

OutputEncoding encodingFor(const AppSettings& settings, const std::optional<Channel>& channel) {
    OutputEncoding out;
    out.width = settings.outputWidth();
    out.height = settings.outputHeight();
    out.fps = settings.fps;
    out.kbps = settings.outputKbps();
    out.audioKbps = settings.akbps;
    out.keyint = settings.keyint;
    out.maxKbps = int(std::lround(double(out.kbps) * 1.2));

    if (channel && !channel->manual && settings.followCaps) {
        const EncodingCaps& caps = channel->encoding;
        const int limit = settings.portrait ? caps.width : caps.height;
        if (limit > 0 && limit < out.height) {
            // Keeps the aspect ratio: 1366x768 with a limit of 720 gives 1280.6, rounded to 1281
            // and lowered to 1280.
            out.width = evenDown(int(std::lround(double(out.width) * limit / out.height)));
            out.height = limit;
        }
        out.fps = std::min(out.fps, caps.fps);
        out.kbps = std::min(out.kbps, caps.videoKbps);
        out.audioKbps = std::min(out.audioKbps, caps.audioKbps);
        out.maxKbps = caps.maxVideoKbps;
        out.keyint = caps.keyframeSec;
    }

    out.width = evenDown(out.width);
    out.height = evenDown(out.height);
    // A channel's peak can lie below the chosen rate, for example 0 against 4500, and is then
    // raised to 4500.
    out.maxKbps = std::max(out.maxKbps, out.kbps);
    return out;
}
