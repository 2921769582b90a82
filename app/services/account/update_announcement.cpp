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

}  // namespace

std::variant<UpdateAnnouncement, QString> parse(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("the answer is not a JSON object");
    const QJsonObject object = document.object();

    UpdateAnnouncement a;
    a.available = object.value(QStringLiteral("available")) == QJsonValue(true);
    const QJsonValue build = object.value(QStringLiteral("build"));
    if (!build.isUndefined() && !build.isNull()) {
        if (!build.isDouble()) return QStringLiteral("\"build\" is not a number");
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
    a.url = url->trimmed();
    a.version = *version;
    a.notes = *notes;
    return a;
}

QString shownNotes(const QString& notes) {
    qsizetype end = std::min<qsizetype>(notes.size(), kShownNotesCharacters);
    // Never between the halves of a surrogate pair.
    if (end < notes.size() && end > 0 && notes.at(end - 1).isHighSurrogate()) --end;
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (notes.at(i) != QLatin1Char('\n')) continue;
        if (++lines > kShownNotesLines) {
            end = i;
            break;
        }
    }
    if (end == notes.size()) return notes;
    QString cut = notes.left(end);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QStringLiteral("\u2026");
}

qint64 installedBuild(const QString& text) {
    bool ok = false;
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
