/*
 * Resolves a theme mode to a palette. A fixed light or dark mode decides alone, while the system
 * mode takes the brightness passed in. systemBrightness supplies that by running gdbus against the
 * desktop portal, with the window colour of Qt's palette as the second source.
 */
#include "ui/theme/theme_mode.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>

namespace theme {

namespace {

// The portal's "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light; -1 when it does
// not answer. Asked through gdbus with a short time limit so start-up never waits on a
// missing portal.
int portalColorScheme() {
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    // With no tool or no session bus address there is nothing to ask, so no process is started.
    if (gdbus.isEmpty() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return -1;
    QProcess process;
    process.start(gdbus, {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                          QStringLiteral("1"), QStringLiteral("--dest"), QStringLiteral("org.freedesktop.portal.Desktop"),
                          QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/portal/desktop"),
                          QStringLiteral("--method"), QStringLiteral("org.freedesktop.portal.Settings.Read"),
                          QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")});
    // This blocks the caller for up to 1.5 s, longer than the 1 s limit given to gdbus, which
    // normally gives up first. The kill and the second wait end the process before its QProcess is
    // destroyed.
    if (!process.waitForFinished(1500) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(200);
        return -1;
    }
    // The answer reads like "(<<uint32 1>>,)".
    const QString answer = QString::fromUtf8(process.readAllStandardOutput());
    const int at = answer.indexOf(QStringLiteral("uint32 "));
    if (at < 0) return -1;
    bool ok = false;
    // The marker is seven characters long and one digit is read after it: in the answer above it
    // begins at 3, so position 10 gives 1.
    const int value = answer.mid(at + 7, 1).toInt(&ok);
    return ok ? value : -1;
}

}  // namespace

Brightness brightnessOfPalette(const QPalette& palette) {
    // Lightness runs from 0 to 255, so 127 still counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < 128 ? Brightness::dark : Brightness::light;
}

Brightness systemBrightness() {
    switch (portalColorScheme()) {
    case 1: return Brightness::dark;
    case 2: return Brightness::light;
    // No preference (0), no answer (-1) and unknown values all go on to the palette.
    default: break;
    }
    return brightnessOfPalette(QGuiApplication::palette());
}

Brightness brightnessFor(ThemeMode mode, Brightness system) {
    switch (mode) {
    case ThemeMode::light: return Brightness::light;
    case ThemeMode::dark: return Brightness::dark;
    case ThemeMode::system: break;
    }
    return system;
}

const DeckColors& paletteFor(Brightness brightness) {
    return brightness == Brightness::dark ? DeckColors::dark() : DeckColors::light();
}

}  // namespace theme
