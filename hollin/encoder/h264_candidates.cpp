/*
 * Builds the ordered list of encoder names; libx264 is appended unconditionally, so the list is
 * never empty.
 */
#include "encoder/h264_candidates.h"

namespace {

constexpr const char* kHardwareEncoders[] = {"h264_nvenc", "h264_vaapi", "h264_qsv"};
constexpr const char* kSoftwareEncoder = "libx264";

}  // namespace

std::vector<std::string> h264_candidates(bool preferHardware, bool hardwareDisabled) {
    std::vector<std::string> names;
    // Preferred but disabled hardware leaves libx264 alone.
    if (preferHardware && !hardwareDisabled) names.assign(std::begin(kHardwareEncoders), std::end(kHardwareEncoders));
    names.emplace_back(kSoftwareEncoder);
    return names;
}
