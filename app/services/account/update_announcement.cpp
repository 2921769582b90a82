/*
 * Turns the update server's JSON answer into an announcement and derives the texts and names that
 * are shown or written from it. `parse` takes the body apart field by field and returns either the
 * filled struct or the reason it could not. The struct keeps the version and the notes as they
 * were sent, so the code that shows them or builds a file name has to pass them through the
 * matching function first. Nothing is remembered between calls.
 */
#include "services/account/update_announcement.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace update_text {

QString title(const QString& version) {
    return version.isEmpty() ? QStringLiteral("A new version") : QStringLiteral("Quillon ") + version;
}

QString afterBroadcast(const QString& version) {
    return title(version) + QStringLiteral(" is ready \u2014 update after the broadcast (Settings \u2192 Check for updates).");
}

QString upToDate(const QString& installedVersion, qint64 installedBuild) {
    return QStringLiteral("You're on the latest version (%1, build %2).").arg(installedVersion).arg(installedBuild);
}

// `lround` rounds halves away from zero: 0.125 becomes 12.5 and reads "13 %". 0.996 already reads
// "100 %" although part of the download is still to come.
QString progressLine(std::optional<double> fraction) {
    if (!fraction) return QString::fromUtf8(kConnecting);
    return QStringLiteral("%1 %").arg(std::lround(*fraction * 100.0));
}

}  // namespace update_text

namespace update_announcement {

namespace {

// A text field: absent or null gives the empty text; anything but a string is a wrong type.
std::optional<QString> textField(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return QString();
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// How many characters the line break at `i` takes (2 for "\r\n"); 0 when none starts there.
int lineBreakAt(const QString& text, qsizetype i) {
    switch (text.at(i).unicode()) {
    case u'\r':
        return i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1;
    case u'\n':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return 1;
    default:
        return 0;
    }
}

// `text` cut to `maxLines` lines and `maxChars` characters, ending with "…" when it was cut.
QString cutText(const QString& text, int maxLines, qsizetype maxChars) {
    qsizetype end = std::min<qsizetype>(text.size(), maxChars);
    // Never between the halves of a surrogate pair.
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    // A text without breaks is one line, so the cut falls at the break that would open line
    // `maxLines` + 1. With one line allowed, "1.2\nx" ends at index 3 and becomes "1.2…".
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        const int breakLength = lineBreakAt(text, i);
        if (breakLength == 0) continue;
        if (++lines > maxLines) {
            end = i;
            break;
        }
        // The loop's own increment takes the other step, so "\r\n" is passed over whole and
        // counted once.
        i += breakLength - 1;
    }
    if (end == text.size()) return text;
    QString cut = text.left(end);
    while (!cut.isEmpty() && (cut.back().isSpace() || lineBreakAt(cut, cut.size() - 1) > 0)) cut.chop(1);
    return cut + QStringLiteral("\u2026");
}

}  // namespace

std::variant<UpdateAnnouncement, QString> parse(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("the answer is not a JSON object");
    const QJsonObject object = document.object();

    UpdateAnnouncement a;
    // Compared as a JSON value: the text "true", the number 1 and an absent field all count as not
    // available.
    a.available = object.value(QStringLiteral("available")) == QJsonValue(true);
    const QJsonValue build = object.value(QStringLiteral("build"));
    if (!build.isUndefined() && !build.isNull()) {
        if (!build.isDouble()) return QStringLiteral("\"build\" is not a number");
        // 12.9 becomes 12. The bound lies below 2^53, where a double still holds each whole number
        // exactly, and it keeps the conversion to `qint64` in range.
        const double whole = std::trunc(build.toDouble());
        // Beyond what a build number can be: counts as none.
        a.build = std::isfinite(whole) && std::fabs(whole) < 9e15 ? qint64(whole) : 0;
    }
    const auto url = textField(object, "url");
    const auto version = textField(object, "version");
    const auto notes = textField(object, "notes");
    if (!url) return QStringLiteral("\"url\" is not a text");
    if (!version) return QStringLiteral("\"version\" is not a text");
    if (!notes) return QStringLiteral("\"notes\" is not a text");
    // An address of nothing but blanks becomes empty here, and `Updater::checked` makes no offer
    // without an address.
    a.url = url->trimmed();
    a.version = *version;
    a.notes = *notes;
    return a;
}

QString shownNotes(const QString& notes) { return cutText(notes, kShownNotesLines, kShownNotesCharacters); }

QString shownVersion(const QString& version) { return cutText(version, 1, kShownVersionCharacters); }

qint64 installedBuild(const QString& text) {
    bool ok = false;
    // 0 is lower than any build that can be offered, so an unreadable installed number lets each
    // offered build count as newer.
    const qint64 build = text.trimmed().toLongLong(&ok, 10);
    return ok ? build : 0;
}

QString fileNameVersion(const QString& version) {
    QString kept;
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                          u == '_' || u == '-';
        if (safe) kept += c;
        // Other characters are dropped, not replaced, and only kept ones count towards the limit:
        // "2.1 beta/3" gives "2.1beta3".
        if (kept.size() == 64) break;
    }
    return kept;
}

QString installerFileName(const QString& version) {
    const QString reduced = fileNameVersion(version);
    return QStringLiteral("FennixProSetup") + (reduced.isEmpty() ? QString() : QStringLiteral("-") + reduced) +
           QStringLiteral(".AppImage");
}

}  // namespace update_announcement
