/*
 * Builds the gallery's entries for the media pages, pairing a key with a function that makes the
 * page. The fill functions put sample data into whichever services are present, and do so before
 * the page is constructed, so that its first build already has something to show. They leave a
 * service alone when it already holds entries, which also makes opening several pages in one run
 * harmless. The sample files come from one shared GallerySamples object.
 */
#include "screens/gallery.h"

#include "screens/media/bumper_edit_screen.h"
#include "screens/media/bumpers_screen.h"
#include "screens/media/history_screen.h"
#include "screens/media/media_library_screen.h"
#include "screens/media/media_screen.h"
#include "screens/media/recordings_screen.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/history.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// Sample files for the gallery's screens, made once per run in a temporary folder.
struct GallerySamples {
    // Owns the folder on disk: it is deleted together with this object, and the paths below are
    // then no longer valid.
    QTemporaryDir dir;
    QStringList pictures;
    QStringList clips;
    QString recordings;

    GallerySamples() {
        // Colours and names are matched by index, so the two lists must stay equally long.
        const QList<QColor> colours{QColor(0x2F, 0x6F, 0xED), QColor(0xE5, 0x48, 0x4D), QColor(0x30, 0xA4, 0x6C)};
        const QStringList names{"Welcome slide.png", "Offering.jpg", "Announcements.png"};
        for (int i = 0; i < names.size(); ++i) {
            QImage image(640, 360, QImage::Format_RGB32);
            image.fill(colours[i]);
            QPainter p(&image);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPixelSize(48);
            p.setFont(f);
            p.drawText(image.rect(), Qt::AlignCenter, QFileInfo(names[i]).baseName());
            // Ends the painting before the image is written to disk.
            p.end();
            const QString path = dir.filePath(names[i]);
            image.save(path);
            pictures << path;
        }
        for (const char* name : {"Opening titles.mp4", "Sermon part 1.mov", "Worship loop.mp4"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QFile file(path);
            // The clips are just zero bytes, 3 MiB of them: enough for a file that exists and has
            // a size, but nothing that can be played or probed for a length.
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1024 * 1024 * 3, '\0'));
            clips << path;
        }
        recordings = dir.filePath(QStringLiteral("Recordings"));
        QDir().mkpath(recordings);
        // The first name is used again in fillHistory() as the recording of a broadcast, so change
        // both together.
        for (const char* name : {"Programme 2026-12-13 10-02.mp4", "Programme 2026-12-06 10-00.mp4"}) {
            QFile file(recordings + QLatin1Char('/') + QString::fromLatin1(name));
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1024 * 1024 * 12, '\0'));
        }
    }
};

// The files are made on the first call and shared from then on; the folder goes away when the
// static object is destroyed at exit.
GallerySamples& samples() {
    static GallerySamples made;
    return made;
}

void fillPlaylist(AppServices& s) {
    // Needs an active playlist, and fills it only when it is empty.
    if (!s.playlists || !s.playlists->active() || !s.playlists->active()->isEmpty()) return;
    QList<MediaItemPtr> items;
    // One length per sample clip, by index.
    const QList<double> lengths{95, 1830, 240};
    for (int i = 0; i < samples().clips.size(); ++i) {
        auto item = std::make_shared<MediaItem>(MediaItem::imported(samples().clips[i], lengths[i]));
        // The third clip loops, so the list shows that state too.
        if (i == 2) item->loop = true;
        items << item;
    }
    auto still = std::make_shared<MediaItem>(MediaItem::imported(samples().pictures[0], std::nullopt));
    // A picture has no length, so it is imported with none and gets a hold time instead.
    still->image = true;
    still->hold = 12.0;
    items << still;
    // This file is never created in the sample folder, which gives the playlist an entry whose
    // file is missing.
    auto missing = std::make_shared<MediaItem>(MediaItem::imported(samples().dir.filePath("Gone.mp4"), 60));
    items << missing;
    s.playlists->active()->add(items);
    s.playlists->active()->jumpTo(0);
}

// The first bumper gets just clips and keeps the defaults for the rest; the second sets the other
// options, so the list shows two different rows.
void fillBumpers(AppServices& s) {
    if (!s.bumpers || !s.bumpers->bumpers().isEmpty()) return;
    const BumperPtr first = s.bumpers->create(QStringLiteral("Station ident"));
    s.bumpers->edit(first, [](Bumper& b) { b.clips = samples().clips.mid(0, 2); });
    const BumperPtr second = s.bumpers->create(QStringLiteral("Sponsor stinger"));
    s.bumpers->edit(second, [](Bumper& b) {
        b.enabled = false;
        b.intervalMinutes = 30;
        b.mode = BumperPlayMode::all;
        b.onlyWhenLive = false;
        b.clips = {samples().clips[2]};
    });
}

void fillLibrary(AppServices& s) {
    if (!s.media || !s.media->items().isEmpty()) return;
    s.media->registerPaths(samples().pictures + samples().clips);
}

// Adds an older broadcast with an ordinary end and a recent one with dropped frames, reconnects
// and a recording.
void fillHistory(AppServices& s) {
    if (!s.history || !s.history->entries().isEmpty()) return;
    const BroadcastEntryPtr older = s.history->begin(QStringLiteral("Grace Chapel TV"), 2500, {QStringLiteral("Grace Chapel TV")},
                                                     QStringLiteral("1280x720@30"));
    older->started = QDateTime::currentDateTime().addDays(-3);
    // 5400 seconds make a broadcast of 1:30:00.
    older->ended = older->started.addSecs(5400);
    older->bytes = 1650LL * 1024 * 1024;
    older->peak = 2500;
    older->reason = QStringLiteral("Studio closed");
    const BroadcastEntryPtr recent = s.history->begin(QStringLiteral("Grace Chapel TV"), 4500,
                                                      {QStringLiteral("Grace Chapel TV"), QStringLiteral("YouTube")},
                                                      QStringLiteral("1920x1080@30"));
    recent->started = QDateTime::currentDateTime().addSecs(-4000);
    // Started 4000 seconds ago and 3725 long, so it lasted 1:02:05 and ended 275 seconds ago; the
    // length must stay below 4000 to keep the end in the past.
    recent->ended = recent->started.addSecs(3725);
    recent->bytes = 2100LL * 1024 * 1024;
    recent->peak = 5200;
    recent->dropped = 14;
    recent->reconnects = 2;
    recent->recording = samples().recordings + QStringLiteral("/Programme 2026-12-13 10-02.mp4");
    recent->reason = QStringLiteral("Connection lost");
    // The entries were changed through their pointers after begin() returned them, so this call
    // has to follow the last change.
    s.history->touch();
}

}  // namespace

QList<GalleryEntry> mediaGallery() {
    return {
        {QStringLiteral("media"),
         [](AppServices& s) -> QWidget* {
             fillPlaylist(s);
             return new MediaScreen(s);
         }},
        {QStringLiteral("bumpers"),
         [](AppServices& s) -> QWidget* {
             fillBumpers(s);
             return new BumpersScreen(s);
         }},
        {QStringLiteral("bumper-edit"),
         [](AppServices& s) -> QWidget* {
             fillBumpers(s);
             // Without a bumper service, or with an empty one, the page edits a bumper that
             // belongs to no library.
             BumperPtr bumper = s.bumpers && !s.bumpers->bumpers().isEmpty()
                                    ? s.bumpers->bumpers().first()
                                    : std::make_shared<Bumper>(QStringLiteral("sample"), QStringLiteral("Station ident"),
                                                               samples().clips.mid(0, 2));
             return new BumperEditScreen(s, bumper);
         }},
        {QStringLiteral("media-library"),
         [](AppServices& s) -> QWidget* {
             fillLibrary(s);
             auto* page = new MediaLibraryScreen(s);
             // Selects the first entry, so that the preview panel is open as well.
             if (s.media && !s.media->items().isEmpty()) page->select(s.media->items().first());
             return page;
         }},
        {QStringLiteral("recordings"),
         [](AppServices& s) -> QWidget* {
             auto* page = new RecordingsScreen(s);
             // With an engine the page is left as it was constructed; without one it is pointed at
             // the sample folder.
             if (!s.engine) page->loadFrom(samples().recordings);
             return page;
         }},
        {QStringLiteral("history"),
         [](AppServices& s) -> QWidget* {
             fillHistory(s);
             return new HistoryScreen(s);
         }},
    };
}
