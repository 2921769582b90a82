#include "services/account/login_autostart.h"

#include "services/store/diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace login_autostart {

QString folder() {
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

QByteArray executableBytes() {
    // Looked at as the bytes the system holds: a name that is not UTF-8 is still the AppImage (and
    // is refused as a whole by `set`), never swapped for the program inside its passing mount.
    const QByteArray appImage = qgetenv("APPIMAGE");
    struct stat st {};
    if (!appImage.isEmpty() && ::stat(appImage.constData(), &st) == 0 && S_ISREG(st.st_mode)) return appImage;
    char target[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
    if (n > 0 && size_t(n) < sizeof target) return QByteArray(target, qsizetype(n));
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

QString executablePath() { return QFile::decodeName(executableBytes()); }

std::optional<QString> writablePath(const QByteArray& bytes) {
    if (!bytes.startsWith('/')) return std::nullopt;
    const QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes) return std::nullopt;
    return text;
}

bool namesTheFileAsWritten(const QString& program) {
    // A name that is not UTF-8 reads back with U+FFFD in place of its odd bytes; written so into
    // an entry (which holds UTF-8 only) it names a file that is not there.
    return !program.contains(QChar::ReplacementCharacter) || QFileInfo::exists(program);
}

std::optional<QString> quotedExecArgument(const QString& path) {
    QString quoted;
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control) return std::nullopt;
        // Inside double quotes a quote, backquote, dollar sign and backslash take a backslash...
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    QString escaped;
    for (const QChar c : quoted) {
        // ...then the value's own escapes apply: every backslash doubles, and "%" starts a field code.
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('%'))
            escaped += QStringLiteral("%%");
        else
            escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

std::optional<QString> execValue(const QString& program) {
    const std::optional<QString> quoted = quotedExecArgument(program);
    if (!quoted) return std::nullopt;
    if (!program.contains(QLatin1Char('%'))) return quoted;
    if (program.contains(QLatin1Char('='))) return std::nullopt;
    return QStringLiteral("env ") + *quoted;
}

std::optional<QString> entryText(const QString& program) {
    const std::optional<QString> exec = execValue(program);
    if (!exec) return std::nullopt;
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Quillon\n"
               "Comment=Live production and streaming studio\n"
               "Exec=%1\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(*exec);
}

bool set(bool on, const QString& folder) {
    const QByteArray bytes = executableBytes();
    const std::optional<QString> program = writablePath(bytes);
    if (on && !program) {
        dlog(QStringLiteral("autostart: the program path cannot be written into a desktop entry exactly: %1")
                 .arg(QFile::decodeName(bytes)));
        return false;
    }
    return set(on, folder, program.value_or(QString()));
}

bool set(bool on, const QString& folder, const QString& program) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(kEntryName));
    if (!on) {
        const QFileInfo entry(path);
        if (!entry.exists() && !entry.isSymLink()) return true;
        if (QFile::remove(path)) return true;
        dlog(QStringLiteral("autostart: could not remove %1").arg(path));
        return false;
    }
    const std::optional<QString> text =
        QDir::isAbsolutePath(program) && namesTheFileAsWritten(program) ? entryText(program) : std::nullopt;
    if (!text) {
        dlog(QStringLiteral("autostart: the program path cannot be written into a desktop entry so that it starts: %1")
                 .arg(program));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        dlog(QStringLiteral("autostart: could not create %1").arg(folder));
        return false;
    }
    // Written beside and renamed over the old entry, so a failure never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text->toUtf8()) < 0 || !file.commit()) {
        dlog(QStringLiteral("autostart: could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace login_autostart
