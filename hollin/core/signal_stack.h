// An alternate signal stack for the calling thread, so that the crash report can still be
// written when a thread faults because its own stack overflowed.
#pragma once

// Gives the calling thread an alternate signal stack unless it has one already. Returns the
// stack to hand back to core_signal_stack_release when the thread ends, or null when the
// thread already had one or none could be made.
void* core_signal_stack_attach();

// Switches the calling thread's alternate stack off and frees it; nothing for null.
void core_signal_stack_release(void* stack);
