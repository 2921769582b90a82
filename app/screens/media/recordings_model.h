// What the recordings page lists and decides, as plain functions: the listing of the
// recordings folder (each file's size and time read once, when listed), the card's lines, the
// menu and whether an upload may start.
#pragma once

#include "models/channel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace recordings_screen {

struct RecordingFile {
    QString path;
    QString name;
    qint64 sizeBytes = 0;
    QDateTime modified;  // local time
};

// The folder's direct files whose name ends in ".mp4" in any case, newest first; links to files
// count as files, sub-folders do not.
QList<RecordingFile> listRecordings(const QString& folder);
// Whether `path` is the recording the engine is writing now.
bool isBeingRecorded(const QString& path, bool engineRecording, const std::optional<QString>& recordingPath);
// "12.3 MB · 2026-03-01 19:30", plus " · recording…" for the file being written.
QString detailLine(const RecordingFile& file, bool beingRecorded);

// The card menu's entries, as their texts; the file being written has no "Delete".
QStringList menuEntries(bool beingRecorded);
inline const QString kPlay = QStringLiteral("Play");
inline const QString kUpload = QStringLiteral("Upload to channel library");
inline const QString kShowInFolder = QStringLiteral("Show in folder");
inline const QString kDelete = QStringLiteral("Delete");

// Why an upload cannot start; none when it may. A panel channel and a sign-in are needed, and
// the file being written cannot go: it is still growing, so the panel could never match it.
std::optional<QString> uploadRefusal(const std::optional<Channel>& selected, bool signedIn, bool beingRecorded);
// "Uploading 42%".
QString uploadingText(double fraction);
// "Uploaded to <channel> → Media library /recordings."
QString uploadedText(const QString& channelName);
// "Upload failed: " and the failure's text.
QString uploadFailedText(const std::exception_ptr& failure);

}  // namespace recordings_screen
