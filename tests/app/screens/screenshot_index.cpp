/*
 * Builds the gallery page from the picture files found in a folder. writeIndex gets the screen
 * names from screensIn, hands them to indexHtml and saves the result beside the pictures, which
 * the page links by bare file name. The table of variants gives the page its columns while the
 * pattern in screensIn spells out the same themes and languages, so a new one has to be added to
 * both.
 */
#include "tests/app/screens/screenshot_index.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace screenshots {

namespace {

struct Variant {
    const char* suffix;
    const char* caption;
};
constexpr Variant kVariants[] = {
    {"-dark-en.png", "Dark · English"},
    {"-dark-fr.png", "Dark · French"},
    {"-light-en.png", "Light · English"},
    {"-light-fr.png", "Light · French"},
};

}  // namespace

QStringList screensIn(const QString& folder, const QStringList& order) {
    // The greedy first group leaves only the last two parts to theme and language:
    // root-studio-dark-fr.png gives root-studio, although that name has a hyphen itself.
    static const QRegularExpression variant(QStringLiteral("^(.+)-(dark|light)-(en|fr)\\.png$"));
    QStringList found;
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = variant.match(file);
        if (m.hasMatch() && !found.contains(m.captured(1))) found.append(m.captured(1));
    }
    // The check against screens also drops a name that order holds twice, so a screen gets one
    // row.
    QStringList screens;
    for (const QString& name : order)
        if (found.contains(name) && !screens.contains(name)) screens.append(name);
    for (const QString& name : found)
        if (!screens.contains(name)) screens.append(name);
    return screens;
}

QString indexHtml(const QStringList& screens, const QString& folder) {
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Fennix screens</title>\n<style>\n"
        "body { font-family: sans-serif; background: #1b1b1f; color: #e6e6ea; margin: 24px; }\n"
        "table { border-collapse: collapse; width: 100%; table-layout: fixed; }\n"
        "th, td { padding: 6px; vertical-align: top; text-align: left; }\n"
        "th.screen { width: 11em; word-break: break-word; }\n"
        "td img { width: 100%; border: 1px solid #444; display: block; }\n"
        "td.missing { color: #e57373; }\n"
        "thead th { position: sticky; top: 0; background: #1b1b1f; }\n"
        "</style>\n</head>\n<body>\n");
    html += QStringLiteral("<h1>Fennix screens</h1>\n<p>%1 screens, each in both themes and both languages. "
                           "Click a picture for its full size.</p>\n")
                .arg(screens.size());
    html += QStringLiteral("<table>\n<thead><tr><th class=\"screen\">Screen</th>");
    for (const Variant& v : kVariants) html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(v.caption));
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const QString& screen : screens) {
        const QString name = screen.toHtmlEscaped();
        html += QStringLiteral("<tr id=\"%1\"><th class=\"screen\">%1</th>").arg(name);
        for (const Variant& v : kVariants) {
            const QString file = screen + QString::fromLatin1(v.suffix);
            if (QFileInfo::exists(folder + QLatin1Char('/') + file)) {
                // Percent-encoding keeps special characters from changing the link:
                // a&b-dark-en.png becomes a%26b-dark-en.png.
                const QString link = QString::fromUtf8(QUrl::toPercentEncoding(file)).toHtmlEscaped();
                // Both values go in with a single arg() call: with chained calls, the %26 of an
                // encoded link would be taken for a place marker by the second.
                html += QStringLiteral("<td><a href=\"%1\"><img src=\"%1\" alt=\"%2\" loading=\"lazy\"></a></td>")
                            .arg(link, (screen + QStringLiteral(" — ") + QString::fromUtf8(v.caption)).toHtmlEscaped());
            } else {
                html += QStringLiteral("<td class=\"missing\">missing</td>");
            }
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody>\n</table>\n</body>\n</html>\n");
    return html;
}

bool writeIndex(const QString& folder, const QStringList& order) {
    // QSaveFile writes to a temporary file, so an index that is already there stays whole until
    // commit() replaces it.
    QSaveFile file(folder + QStringLiteral("/index.html"));
    // The folder must exist already; nothing here creates it.
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(indexHtml(screensIn(folder, order), folder).toUtf8());
    // commit() also returns false when the write before it failed.
    return file.commit();
}

}  // namespace screenshots
