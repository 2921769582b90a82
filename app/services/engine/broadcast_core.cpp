/*
 * Forwards the core interface straight to the process-wide Hollin bindings. The adapter holds no
 * state, so every instance drives the same canvas and encoder, and results come back unchanged.
 */
#include "services/engine/broadcast_core.h"

#include "hollin_bindings/hollin.h"

// Nothing is range-checked here; the answer is the binding's own.
bool HollinBroadcastCore::videoConfigure(int width, int height, int fps) {
    return Hollin::videoConfigure(width, height, fps);
}
int HollinBroadcastCore::videoWidth() { return Hollin::videoWidth(); }
int HollinBroadcastCore::videoHeight() { return Hollin::videoHeight(); }
int HollinBroadcastCore::videoFps() { return Hollin::videoFps(); }
// `cbr` and `hardware` are neighbouring bools, so swapping them at a call still compiles and
// silently changes the encoder's setup.
bool HollinBroadcastCore::encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr, bool hardware) {
    return Hollin::encoderStart(kbps, audioKbps, keyframeSec, cbr, hardware);
}
void HollinBroadcastCore::encoderStop() { Hollin::encoderStop(); }
QString HollinBroadcastCore::encoderError() { return Hollin::encoderError(); }
QString HollinBroadcastCore::encoderName() { return Hollin::encoderName(); }
int HollinBroadcastCore::audioSampleRate() { return Hollin::audioSampleRate(); }
int HollinBroadcastCore::audioChannels() { return Hollin::audioChannels(); }
bool HollinBroadcastCore::packetsAreAvcc() { return Hollin::packetsAreAvcc(); }
int HollinBroadcastCore::framesDropped() { return Hollin::framesDropped(); }
double HollinBroadcastCore::outputFps() { return Hollin::outputFps(); }
