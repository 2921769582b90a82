// Which H.264 encoders a start tries, in order: the hardware ones first when hardware is
// preferred and still allowed, then libx264.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> h264_candidates(bool preferHardware, bool hardwareDisabled);
