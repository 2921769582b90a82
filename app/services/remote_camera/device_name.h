// The name a phone gives itself, as the studio keeps it: it names the device on the pairing page
// and the studio source its pictures go to, and shows in the sources and scenes lists and in the
// diagnostics log. Invisible direction controls in it are removed, so that no name can make the
// text after them read backwards ("gnp.exe" behind a right-to-left override showing as
// "exe.png"); letters of right-to-left scripts keep their own direction.
#pragma once

#include <QString>

namespace remote_camera {

// Longer names are cut.
constexpr int kMaxDeviceNameLength = 100;

// True for the Unicode direction controls: embeddings, overrides and their end (U+202A to
// U+202E), isolates and their end (U+2066 to U+2069), and the marks U+200E, U+200F and U+061C.
bool isDirectionControl(QChar c);
QString withoutDirectionControls(const QString& text);

// What the phone sent, without direction controls, trimmed and cut to the longest name kept;
// "Phone" when nothing is left.
QString deviceName(const QString& sent);

}  // namespace remote_camera
