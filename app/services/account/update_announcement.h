// What the panel announces about a newer build of the application, and the texts and names the
// update check derives from it. Pure functions: no network, no files.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// The answer of "/api/app/linux-version".
struct UpdateAnnouncement {
    bool available = false;  // "available" is the JSON true
    qint64 build = 0;        // the whole part of "build"; 0 when absent
    QString url;             // the download address, also the page opened when installing fails
    QString version;         // may be empty
    QString notes;           // may be empty
};

namespace update_text {

inline constexpr const char* kUnreachable = "Could not reach the update server.";
inline constexpr const char* kNoUpdate = "No update is announced right now.";
inline constexpr const char* kCheckFailed = "Could not check for updates \u2014 check your connection.";
inline constexpr const char* kInstallFailed = "Could not install automatically \u2014 opening the download page instead.";
inline constexpr const char* kOfferHeading = "Update available";
inline constexpr const char* kReadyToInstall = "is ready to install.";
inline constexpr const char* kInstallerNote =
    "The installer downloads, closes the app, updates it and opens it again. It takes about a minute.";
inline constexpr const char* kProgressHeading = "Downloading update";
inline constexpr const char* kConnecting = "Connecting\u2026";

// "Quillon <version>", or "A new version" without a version.
QString title(const QString& version);
// The notice shown instead of the offer while a broadcast or a recording runs.
QString afterBroadcast(const QString& version);
// "You're on the latest version (<version>, build <build>)."
QString upToDate(const QString& installedVersion, qint64 installedBuild);
// "Connecting…" without a fraction, otherwise the rounded percentage and " %".
QString progressLine(std::optional<double> fraction);

}  // namespace update_text

namespace update_announcement {

// The announcement in `body`, or why it is not one (not a JSON object, a field of the wrong type).
std::variant<UpdateAnnouncement, QString> parse(const QByteArray& body);

// The release notes as the offer shows them: at most `kShownNotesLines` lines and
// `kShownNotesCharacters` characters, cut at the end with "…". Every line break a label draws
// counts: "\n", "\r", "\r\n" (one), vertical tab, form feed, U+0085, U+2028 and U+2029.
inline constexpr int kShownNotesLines = 30;
inline constexpr int kShownNotesCharacters = 2000;
QString shownNotes(const QString& notes);

// The announced version as the offer, its notices and the log show it: its first line, at most
// `kShownVersionCharacters` characters, cut with "…" like the notes.
inline constexpr int kShownVersionCharacters = 64;
QString shownVersion(const QString& version);

// The installed build number: `text` read as a decimal whole number, 0 when it does not parse.
qint64 installedBuild(const QString& text);

// `version` reduced to the characters a file name may safely hold ([A-Za-z0-9._-]), at most 64.
QString fileNameVersion(const QString& version);

// "FennixProSetup", then "-" and the reduced version when that is not empty, then ".AppImage".
QString installerFileName(const QString& version);

}  // namespace update_announcement
