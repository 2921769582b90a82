/*
 * Holds the process-wide state block, built on first use, and returns it to zero on request.
 */
#include "core/core_state.h"

#include <cstring>

CoreState& core_state() {
    static CoreState* state = new CoreState();
    return *state;
}

void core_state_reset() {
    CoreState& state = core_state();
    state.initialised.store(false);
    EncoderSettings& encoder = state.encoder;
    for (std::atomic<int32_t>* word : {&encoder.active, &encoder.targetKbps, &encoder.audioKbps,
                                       &encoder.keyframeSec, &encoder.cbr, &encoder.preferHw,
                                       &encoder.profile, &encoder.keyframeRequest}) {
        // Words are cleared one at a time, so a concurrent reader may see a mix of old and zeroed
        // settings.
        word->store(0);
    }
    std::lock_guard<std::mutex> guard(state.textLock);
    std::memset(state.encoderName, 0, sizeof state.encoderName);
    std::memset(state.encoderError, 0, sizeof state.encoderError);
}
