// Starting the application when the user signs in to the desktop: an XDG autostart entry
// ("fennix.desktop" in $XDG_CONFIG_HOME/autostart, by default ~/.config/autostart) that is written
// or removed. The operator's choice itself is the setting the settings screen stores after
// `set` succeeded.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace login_autostart {

inline constexpr const char* kEntryName = "fennix.desktop";

// The autostart folder: $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset
// or not an absolute path.
QString folder();

// The program to start as the system names it: the AppImage the application runs from when
// there is one ($APPIMAGE, as set), otherwise the running executable.
QByteArray executableBytes();
// The same, read as text (a name that is not UTF-8 holds U+FFFD in place of its odd bytes).
QString executablePath();

// `bytes` as an entry can name it: nothing for a relative path (a desktop starts it from another
// folder) or for a name that is not UTF-8, which no entry can hold exactly: written with U+FFFD it
// would name another file, or none.
std::optional<QString> writablePath(const QByteArray& bytes);

// For a path given as text: false when it holds U+FFFD and no file is there (it was read from a
// name that is not UTF-8).
bool namesTheFileAsWritten(const QString& program);

// `path` as one quoted argument of an Exec= line, with the escapes desktop entries use
// ("\\\"" for a quote, "\\\\\\\\" for a backslash, "%%" for a percent
// sign); nothing for a path that holds a control character, which an Exec= line cannot carry.
std::optional<QString> quotedExecArgument(const QString& path);

// The value of the Exec= line that starts `program`: its quoted path, or, for a path with a percent
// sign, the same handed to "env". Desktops (GLib's launcher among them) look for the program an
// Exec= line names first before they turn "%%" back into "%", so a path holding "%" never starts
// when it comes first. Nothing for a path that cannot be written so that it starts: one with a
// control character, or one with both "%" and "=" (env would take it for a variable).
std::optional<QString> execValue(const QString& program);

// The whole entry file that starts `program`.
std::optional<QString> entryText(const QString& program);

// Writes (on) or removes (off) the entry in `folder` for `program`. True when the change took
// effect; removing an entry that is not there succeeds. A program whose path cannot be written so
// that it starts (relative, or see `execValue` and `namesTheFileAsWritten`) is refused (false,
// nothing written). Failures are written to the diagnostics log.
bool set(bool on, const QString& folder, const QString& program);
// The same for the running program (`executableBytes`, refused unless `writablePath` takes it).
bool set(bool on, const QString& folder = login_autostart::folder());

}  // namespace login_autostart
