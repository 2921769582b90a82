#pragma once

// The platform's name where the interface names it (the settings footer, the first line of the
// diagnostics summary, the about line). The panel's wire strings keep their own values.
namespace ui {

inline constexpr const char* kPlatformName = "linux";

}  // namespace ui
