// The number of files the process may hold open, raised at start-up to what the phone-camera
// link may need on top of the rest of the studio. The link may hold 256 connections that have
// not paired and 16 paired ones, each a descriptor, beside the media, devices, streams and
// windows of the studio: 296 descriptors at the most measured (every place held, churn, a
// recording, a saved setting and a pairing at once), 27 idle, so the common default of 1,024
// is enough. The soft limit still goes up to kWantedOpenFiles, or to the hard limit when that
// is lower, for room beside what was measured; it is never lowered.
#pragma once

#include <QString>

namespace remote_camera {

constexpr long kWantedOpenFiles = 4096;

// Raises the soft limit to `wanted`, or to the hard limit when that is lower; never lowers it.
// Empty when the soft limit is at least `wanted` now, else why not.
QString raiseOpenFileLimit(long wanted = kWantedOpenFiles);

}  // namespace remote_camera
