#include "core/wake_word.h"

WakeWord& core_encoder_tap_ready() {
    // Never destroyed: the mixer may still bump it while the process ends.
    static WakeWord* word = new WakeWord();
    return *word;
}
