// The recordings page: the programme recordings in the recordings folder, newest first, the
// one being written marked; each can be played, uploaded to the channel's library with a
// progress bar, shown in its folder or deleted.
#pragma once

#include "screens/media/recordings_model.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <QList>

class RecordingUploads;

class RecordingsScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit RecordingsScreen(AppServices& services, QWidget* parent = nullptr);

    // Lists the recordings folder again (off the UI thread).
    void load();
    // Lists `folder` (the engine's recordings folder in the studio).
    void loadFrom(const QString& folder);

    void play(const QString& path);
    void showInFolder(const QString& path);
    void upload(const QString& path);
    // Asks first; a file that cannot be deleted says so and stays listed.
    void remove(const QString& path);
    // Deletes without asking (after the question).
    void removeNow(const QString& path);

    const QList<recordings_screen::RecordingFile>& files() const { return files_; }
    bool loading() const { return loading_; }
    RecordingUploads* uploads() const { return uploads_; }

private:
    void rebuild();
    bool beingRecorded(const QString& path) const;
    QWidget* buildCard(const recordings_screen::RecordingFile& file);

    AppServices& services_;
    RecordingUploads* uploads_;
    QList<recordings_screen::RecordingFile> files_;
    bool loading_ = true;
    int loadTicket_ = 0;
    QString folder_;
    QWidget* content_ = nullptr;
};
