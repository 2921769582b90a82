/*
 * Lists the recordings folder and decides what a card says, what its menu offers and whether its
 * file may be uploaded. The page asks isBeingRecorded first and hands the answer to detailLine,
 * menuEntries and uploadRefusal. Nothing is remembered between calls.
 */
#include "screens/media/recordings_model.h"

#include "services/account/api_exception.h"
#include "ui/text/message_text.h"
#include "ui/text/strings.h"
#include "ui/kit/formats.h"
#include "ui/kit/rounding.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace recordings_screen {

QList<RecordingFile> listRecordings(const QString& folder) {
    QList<RecordingFile> files;
    // A folder that does not exist gives an empty list, not an error. Hidden files are listed too.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.filePath().toLower().endsWith(QStringLiteral(".mp4"))) continue;
        files.append({entry.filePath(), entry.fileName(), entry.size(), entry.lastModified()});
    }
    // The sort is stable, so files with the same time keep the order in which the folder listed
    // them.
    std::stable_sort(files.begin(), files.end(),
                     [](const RecordingFile& a, const RecordingFile& b) { return a.modified > b.modified; });
    return files;
}

bool isBeingRecorded(const QString& path, bool engineRecording, const std::optional<QString>& recordingPath) {
    if (!engineRecording || !recordingPath) return false;
    // Both sides are made absolute, so a relative and a full spelling of one path match. Symbolic
    // links are not resolved.
    return QFileInfo(*recordingPath).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
}

QString detailLine(const RecordingFile& file, bool beingRecorded) {
    QString line = ui::fmtBytes(file.sizeBytes) + QStringLiteral(" · ") + file.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (beingRecorded) line += t(" · recording…");
    return line;
}

// The page compares a chosen entry with these same constants to find its action, so the texts also
// serve as keys.
QStringList menuEntries(bool beingRecorded) {
    QStringList entries{kPlay, kUpload, kShowInFolder};
    if (!beingRecorded) entries << kDelete;
    return entries;
}

std::optional<QString> uploadRefusal(const std::optional<Channel>& selected, bool signedIn, bool beingRecorded) {
    // A channel entered manually or with id -1 counts as no channel. This reason comes before the
    // one about a file still being written.
    if (!selected || selected->manual || selected->id == -1 || !signedIn)
        return t("Sign in and select an Corvane channel to upload recordings.");
    if (beingRecorded) return t("This recording is still being written. Stop recording, then upload it.");
    return std::nullopt;
}

QString uploadingText(double fraction) {
    // The clamp keeps the text within 0 to 100: 0.426 shows 43% and 1.02 shows 100%.
    return t("Uploading %1%").arg(qint64(ui::roundHalfAway(std::clamp(fraction, 0.0, 1.0) * 100.0)));
}

QString uploadedText(const QString& channelName) {
    return t("Uploaded to %1 → Media library /recordings.").arg(channelName);
}

// The pointer must hold an exception, since rethrowing a null one is undefined; RecordingUploads
// calls this inside its catch block. Handlers are tried from the top, so the types with a text of
// their own stand before std::exception.
QString uploadFailedText(const std::exception_ptr& failure) {
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        text = e.message();
    } catch (const ApiTypeError& e) {
        text = e.description();
    } catch (const HttpClientError& e) {
        text = e.description();
    } catch (const std::exception& e) {
        text = QString::fromStdString(e.what());
    } catch (...) {
        text = t("unknown error");
    }
    return t("Upload failed: ") + shownMessage(text);
}

}  // namespace recordings_screen
