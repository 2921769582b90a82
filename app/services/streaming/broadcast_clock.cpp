/*
 * Measures time from the clock's construction, where its timer is started.
 */
#include "services/streaming/broadcast_clock.h"

SteadyBroadcastClock::SteadyBroadcastClock()
{
    started.start();
}

int64_t SteadyBroadcastClock::nowMs() const
{
    return started.elapsed();
}
