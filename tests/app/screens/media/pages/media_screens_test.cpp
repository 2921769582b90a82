// The media screens as the operator meets them, on real stores in a temporary profile.
#include "screens/media/bumper_edit_screen.h"
#include "screens/media/bumpers_screen.h"
#include "screens/media/file_dialogs.h"
#include "screens/media/history_screen.h"
#include "screens/media/media_card.h"
#include "screens/media/media_library_screen.h"
#include "screens/media/media_picker.h"
#include "screens/media/media_screen.h"
#include "screens/media/recording_uploads.h"
#include "screens/media/recordings_screen.h"
#include "screens/media/thumbnail_cache.h"
#include "screens/media/url_opener.h"
#include "services/engine/clock.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/account/session.h"
#include "services/store/secure_store.h"
#include "support/busy_global_pool.h"
#include "support/fake_panel_server.h"
#include "support/memory_secure_backend.h"
#include "ui/kit/notice.h"
#include "ui/kit/pill.h"
#include "ui/kit/reorder_column.h"
#include "support/preference_folder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Keeps the event loop turning for the whole time given, even if nothing is pending, so queued
// signals and repaints land before a test looks at the page.
void settle(int ms = 30) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents() leaves deleteLater() objects alone when called from outside a running loop,
    // so their deletion is delivered by hand. Without this, findChild() could still return widgets
    // that a page has already replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns as soon as the condition holds, so the long limit costs time only on failure. The
// condition is called repeatedly and once more at the end, so it must have no side effects.
template <typename T>
bool waitUntil(T condition, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The folder must already exist, since QFile does not create it. The content is filler, so a file
// made here has a real name and size but holds no playable media. A failed ASSERT leaves only this
// helper, and the calling test carries on.
void writeFile(const QString& path, qint64 bytes = 16) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// The operator's answers to the desktop's dialogs.
class ScriptedDialogs : public FileDialogs {
public:
    std::optional<PickKind> kind;
    QStringList files;
    std::optional<QString> folder;
    QString lastTitle;
    QStringList lastExtensions;

    // An empty kind stands for an operator who dismissed the question.
    std::optional<PickKind> askPickKind(QWidget*) override { return kind; }
    // Notes what the caller asked for before answering, so a test can check the title and
    // extension filter as well as the result. The extensions are not applied to the scripted
    // files.
    QStringList chooseFiles(QWidget*, const QString& title, const QStringList& extensions) override {
        lastTitle = title;
        lastExtensions = extensions;
        return files;
    }
    std::optional<QString> chooseFolder(QWidget*) override { return folder; }
};

class RecordingOpener : public UrlOpener {
public:
    bool accept = true;
    QList<QUrl> opened;
    // The address is recorded even when the answer is a refusal, so a test can check both what was
    // tried and how the page reacts.
    bool open(const QUrl& url) override {
        opened.append(url);
        return accept;
    }
};

class MediaScreensTest : public ::testing::Test {
protected:
    // The preference path is switched to the temporary folder before the libraries load, and the
    // libraries are loaded before a page can receive them through services. A failed ASSERT here
    // makes gtest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        PreferenceStore::usePath(dir.filePath("prefs.ini"));
        playlists.load();
        bumpers.load();
        media.load();
        history.load();
        services.playlists = &playlists;
        services.bumpers = &bumpers;
        services.media = &media;
        services.history = &history;
        FileDialogs::install(&dialogs);
        UrlOpener::install(&opener);
    }
    // The installed dialogs and opener are plain pointers to members of this fixture, so they are
    // withdrawn before those members are destroyed. The last settle() handles leftover events
    // while the libraries still exist.
    void TearDown() override {
        FileDialogs::install(nullptr);
        UrlOpener::install(nullptr);
        settle();
    }

    // A page in a window of its own with a notice host, as the navigator would show it.
    template <typename Page>
    Page* show(Page* page) {
        page->resize(1280, 800);
        // The host is handed the page as its parent, which is what lets notice() find it by a
        // child search.
        new NoticeHost(Clock::system(), page);
        page->show();
        settle();
        return page;
    }
    // Gives an empty string both when there is no host and when no notice is showing, so a test
    // that expects text fails in either case.
    QString notice(QWidget* page) const {
        auto* host = page->findChild<NoticeHost*>(QStringLiteral("noticeHost"));
        return host && host->showing() ? host->text() : QString();
    }

    QString file(const QString& name, qint64 bytes = 16) {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Does not touch the disk, so it also serves for entries whose file was never written. The
    // image flag is set afterwards and replaces whatever the import decided.
    MediaItemPtr item(const QString& path, std::optional<double> duration, bool image = false) {
        auto made = std::make_shared<MediaItem>(MediaItem::imported(path, duration));
        made->image = image;
        return made;
    }

    // Members are destroyed in reverse order, so the folder outlasts the libraries, and the
    // libraries outlast the services struct that points at them.
    PreferenceFolder dir;
    PlaylistLibrary playlists;
    BumperLibrary bumpers;
    MediaLibrary media;
    BroadcastHistory history;
    AppServices services;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
};

// Visibility is judged relative to the root, so hidden pills are skipped even though they still
// exist as children. The order is that of the widget tree, and callers compare it exactly.
QStringList pillTexts(QWidget* root) {
    QStringList texts;
    for (Pill* pill : root->findChildren<Pill*>())
        if (pill->isVisibleTo(root)) texts << pill->text();
    return texts;
}

// ---- media page ---------------------------------------------------------------------------------

TEST_F(MediaScreensTest, MediaPageShowsTheActivePlaylist) {
    std::unique_ptr<MediaScreen> page(show(new MediaScreen(services)));
    EXPECT_EQ(page->headerShown(), "No items yet");
    EXPECT_TRUE(page->findChild<QWidget*>("media-empty"));
    EXPECT_FALSE(page->findChild<QWidget*>("media-add-floating")->isVisible());

    const PlaylistPtr active = playlists.active();
    // The first two files exist and the third is only a path, which gives one missing entry. The
    // lengths add up to 90 + 90 + 30 = 210 seconds, shown as 3:30.
    active->add({item(file("one.mp4"), 90), item(file("two.mp4"), 90), item(dir.filePath("gone.mp4"), 30)});
    settle();
    EXPECT_EQ(page->headerShown(), QString::fromUtf8("3 items · 3:30"));
    EXPECT_TRUE(page->findChild<QWidget*>("media-add-floating")->isVisible());
    ASSERT_EQ(page->rows()->count(), 3);
    QWidget* missing = page->rows()->row(2);
    // A row is named after its path plus its position counted from zero, so the third row ends in
    // #2.
    EXPECT_EQ(missing->objectName(), dir.filePath("gone.mp4") + "#2");
    EXPECT_FALSE(missing->findChild<QToolButton*>("item-play")->isEnabled());
    EXPECT_TRUE(missing->findChild<QLabel*>("item-subtitle")->text().endsWith("file missing"));
    EXPECT_TRUE(page->rows()->row(0)->findChild<QToolButton*>("item-play")->isEnabled());
}

TEST_F(MediaScreensTest, DraggingAHandleReordersThePlaylist) {
    playlists.active()->add({item(file("a.mp4"), 10), item(file("b.mp4"), 10), item(file("c.mp4"), 10)});
    std::unique_ptr<MediaScreen> page(show(new MediaScreen(services)));
    ReorderColumn* rows = page->rows();
    ASSERT_EQ(rows->count(), 3);
    QWidget* handle = rows->row(0)->findChild<QWidget*>("handle");
    ASSERT_TRUE(handle);
    // QTest sends events in the coordinates of the widget it is given, so the drop point is
    // translated from the column to the handle. Two pixels above the bottom edge of the third row
    // lies in its lower part, which means a drop after the last item.
    const QPoint below = handle->mapFrom(rows, QPoint(10, rows->row(2)->geometry().bottom() - 2));
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, below);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    settle();
    QStringList titles;
    for (const MediaItemPtr& i : playlists.active()->items()) titles << i->title;
    // Moving the first of a, b, c to the end gives b, c, a. The titles carry no extension, so they
    // join into three letters.
    EXPECT_EQ(titles.join(""), "bca");
}

TEST_F(MediaScreensTest, PlayNextUnderShufflePlaysTheItemNext) {
    const PlaylistPtr active = playlists.active();
    QList<MediaItemPtr> items;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4"}) items << item(file(name), 10);
    active->add(items);
    active->setShuffle(true);
    // Moves shuffle on before the test, so there can be a current item that the choice below has
    // to avoid.
    active->advance();
    std::unique_ptr<MediaScreen> page(show(new MediaScreen(services)));
    // Takes the last item unless it is the one playing, and then the first. With six separate
    // items the chosen one therefore differs from the current one.
    const MediaItemPtr chosen = active->items().last() == active->current() ? active->items().first() : active->items().last();
    page->playNext(int(active->items().indexOf(chosen)));
    EXPECT_EQ(active->next(), chosen);
    settle();
    // The position is looked up again instead of reused, so the check holds whether or not
    // playNext() moved the item in the list.
    const int shownNext = int(active->items().indexOf(chosen));
    EXPECT_TRUE(page->rows()->row(shownNext)->findChild<Pill*>("item-next"));
}

TEST_F(MediaScreensTest, SavingTheEditorTrimsAClip) {
    playlists.active()->add({item(file("clip.mp4"), 60)});
    std::unique_ptr<MediaScreen> page(show(new MediaScreen(services)));
    // editItem() blocks in a modal dialog, so the answers are queued beforehand and run from
    // inside the dialog's own event loop. An ASSERT in here leaves only the lambda, not the test.
    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit*>("item-in")->setText("12.5");
        // A negative out point makes the whole save fail, although the in point beside it is
        // valid. Clearing the field then means no out point at all, which is why clip->out ends up
        // without a value.
        dialog->findChild<QLineEdit*>("item-out")->setText("-4");
        dialog->findChild<QPushButton*>("item-save")->click();  // refused: stays open
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->findChild<QLabel*>("item-error")->isHidden());
        dialog->findChild<QLineEdit*>("item-out")->clear();
        dialog->findChild<QPushButton*>("item-save")->click();
    });
    page->editItem(0);
    const MediaItemPtr clip = playlists.active()->items().first();
    EXPECT_EQ(clip->in, 12.5);
    EXPECT_FALSE(clip->out);
    settle(250);
    EXPECT_TRUE(page->rows()->row(0)->findChild<QLabel*>("item-subtitle")->text().contains("trimmed"));
}

TEST_F(MediaScreensTest, PickerAnswersFilesOrAWholeFolder) {
    QWidget context;
    dialogs.kind = std::nullopt;
    QFuture<QStringList> picked = media_screen::pickMedia(&context);
    ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); }));
    EXPECT_TRUE(picked.result().isEmpty());

    dialogs.kind = FileDialogs::PickKind::files;
    // These paths do not exist and are not in alphabetical order. They must come back exactly as
    // chosen, so picking files neither checks nor sorts them.
    dialogs.files = {"/x/b.mp4", "/x/a.png"};
    picked = media_screen::pickMedia(&context);
    ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); }));
    EXPECT_EQ(picked.result(), dialogs.files);
    EXPECT_EQ(dialogs.lastTitle, "Choose media");

    // The folder case goes into subfolders, drops notes.txt as unsupported, and lists a.mkv before
    // sub/b.png although they were written the other way round.
    QDir().mkpath(dir.filePath("show/sub"));
    writeFile(dir.filePath("show/sub/b.png"));
    writeFile(dir.filePath("show/a.mkv"));
    writeFile(dir.filePath("show/notes.txt"));
    dialogs.kind = FileDialogs::PickKind::folder;
    dialogs.folder = dir.filePath("show");
    picked = media_screen::pickMedia(&context);
    ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); }));
    EXPECT_EQ(picked.result(), (QStringList{dir.filePath("show/a.mkv"), dir.filePath("show/sub/b.png")}));

    dialogs.folder = std::nullopt;  // cancelled
    picked = media_screen::pickMedia(&context);
    ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); }));
    EXPECT_TRUE(picked.result().isEmpty());
}

TEST_F(MediaScreensTest, AFolderIsScannedWhileQtsOwnPoolIsBusy) {
    QDir().mkpath(dir.filePath("show"));
    writeFile(dir.filePath("show/a.mkv"));
    dialogs.kind = FileDialogs::PickKind::folder;
    dialogs.folder = dir.filePath("show");
    QWidget context;
    // Declared outside the loop so that it covers both scans, the one without an asking widget and
    // the one with it.
    BusyGlobalPool busy;
    // The cast gives both list entries the same type, since a bare nullptr next to a QWidget
    // pointer would not let the compiler deduce the list.
    for (QWidget* asker : {static_cast<QWidget*>(nullptr), &context}) {
        const QFuture<QStringList> picked = media_screen::pickMedia(asker);
        ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); })) << (asker ? "with" : "without") << " a page";
        EXPECT_EQ(picked.result(), QStringList{dir.filePath("show/a.mkv")});
    }
}

TEST_F(MediaScreensTest, AnUnreadableFolderSaysSoAndGivesNothing) {
    // A bare widget is enough here because show() adds the notice host through which the picker's
    // message is read back.
    auto* page = show(new QWidget);
    std::unique_ptr<QWidget> owner(page);
    dialogs.kind = FileDialogs::PickKind::folder;
    dialogs.folder = dir.filePath("no-such-folder");
    QFuture<QStringList> picked = media_screen::pickMedia(page);
    ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); }));
    EXPECT_TRUE(picked.result().isEmpty());
    // Only the fixed beginning is compared, because the reason after the colon is not part of the
    // expectation. The full text is printed if the check fails.
    EXPECT_TRUE(notice(page).startsWith("Could not read that folder: ")) << notice(page).toStdString();

    QDir().mkpath(dir.filePath("texts"));
    writeFile(dir.filePath("texts/a.txt"));
    dialogs.folder = dir.filePath("texts");
    picked = media_screen::pickMedia(page);
    ASSERT_TRUE(waitUntil([&] { return picked.isFinished(); }));
    // A folder that can be read but holds nothing usable gets its own wording, separate from a
    // read failure, and this notice has taken the place of the earlier one.
    EXPECT_EQ(notice(page), "No supported video or image files found in that folder.");
}

// ---- bumpers ------------------------------------------------------------------------------------

TEST_F(MediaScreensTest, BumperListShowsPillsAndOff) {
    std::unique_ptr<BumpersScreen> page(show(new BumpersScreen(services)));
    EXPECT_TRUE(page->findChild<QWidget*>("bumpers-empty"));
    const BumperPtr b = bumpers.create("Ident 1");
    bumpers.edit(b, [](Bumper& x) {
        x.clips = {"/a.mp4"};
        x.enabled = false;
    });
    settle();
    // Only the clip count and Off come from the edit above. The interval, the random choice and
    // Live only are what a newly created bumper starts with.
    EXPECT_EQ(pillTexts(page.get()), (QStringList{"Every 15 min", "Random one", "1 clip", "Live only", "Off"}));
    bumpers.edit(b, [](Bumper& x) { x.name.clear(); });
    settle();
    settle();
    // An empty name is kept and shown as it is, with no default name put in its place.
    EXPECT_EQ(b->name, "");
    EXPECT_EQ(page->findChild<QLabel*>("bumper-name")->text(), "");
}

TEST_F(MediaScreensTest, BumperEditorIntervalChipsAndClips) {
    const BumperPtr b = bumpers.create("Ident 1");
    bumpers.edit(b, [](Bumper& x) { x.intervalMinutes = 200; });
    std::unique_ptr<BumperEditScreen> page(show(new BumperEditScreen(services, b)));
    // The text line shows the stored 200 while the slider stops at its maximum of 120. Filling the
    // slider must not write that clamped value back to the bumper.
    EXPECT_EQ(page->findChild<QLabel*>("bumper-interval-line")->text(), "Every 200 minutes");
    EXPECT_EQ(page->slider()->value(), 120);
    EXPECT_EQ(b->intervalMinutes, 200);  // showing it does not change it

    // Moving the slider does write to the bumper. 37 matches none of the chips, so none may stay
    // checked, while clicking a chip below updates the bumper, the chip and the slider together.
    page->slider()->setValue(37);
    EXPECT_EQ(b->intervalMinutes, 37);
    for (QPushButton* chip : page->chips()) EXPECT_FALSE(chip->isChecked()) << chip->text().toStdString();
    page->findChild<QPushButton*>("bumper-chip-15")->click();
    EXPECT_EQ(b->intervalMinutes, 15);
    EXPECT_TRUE(page->findChild<QPushButton*>("bumper-chip-15")->isChecked());
    EXPECT_EQ(page->slider()->value(), 15);

    dialogs.files = {"/c/one.mp4", "/c/two.wav"};
    page->addClips();
    EXPECT_EQ(dialogs.lastTitle, "Choose bumper clips");
    EXPECT_EQ(dialogs.lastExtensions.join(','), "mp4,mov,mkv,m4v,mp3,wav,flac");
    // two.wav is already in the list, so it is skipped and only three.mp3 is appended. The
    // existing order stays, and an empty answer afterwards changes nothing.
    dialogs.files = {"/c/two.wav", "/c/three.mp3"};
    page->addClips();
    EXPECT_EQ(b->clips, (QStringList{"/c/one.mp4", "/c/two.wav", "/c/three.mp3"}));
    dialogs.files = {};
    page->addClips();
    EXPECT_EQ(b->clips.size(), 3);

    settle();
    ASSERT_TRUE(page->clipRows());
    // The signal is sent directly, without a mouse drag. The second number is a gap counted before
    // the item is taken out, so 0 to 3 with three clips means behind the last one.
    emit page->clipRows()->moved(0, 3);
    EXPECT_EQ(b->clips, (QStringList{"/c/two.wav", "/c/three.mp3", "/c/one.mp4"}));

    // Each change of the field reaches the bumper at once, with no save step and no trimming of
    // spaces.
    page->nameField()->clear();
    EXPECT_EQ(b->name, "");
    page->nameField()->setText(" Ident ");
    EXPECT_EQ(b->name, " Ident ");
}

// ---- media library ------------------------------------------------------------------------------

TEST_F(MediaScreensTest, LibraryCountsFiltersAndThePreviewOfAMissingVideo) {
    std::unique_ptr<MediaLibraryScreen> page(show(new MediaLibraryScreen(services)));
    EXPECT_EQ(page->emptyShown(), "Nothing imported yet.");
    EXPECT_EQ(page->sizeShown(), "0.00 GB");

    const QString clip = file("clip.mp4", 2048);
    const QString gone = file("gone.mp4", 10);
    const QString still = file("still.png", 1024);
    // All three files exist while they are registered and one is deleted afterwards, which leaves
    // a library entry whose file is gone.
    media.registerPaths({clip, gone, still});
    QFile::remove(gone);
    page->setSearch("zzz");
    EXPECT_EQ(page->emptyShown(), "Nothing matches here.");
    page->setSearch("");
    EXPECT_EQ(page->shownItems().size(), 3);

    MediaLibraryItemPtr clipEntry;
    MediaLibraryItemPtr goneEntry;
    // Entries are found by path, so the test does not depend on the order in which the library
    // keeps them.
    for (const MediaLibraryItemPtr& e : media.items()) {
        if (e->path == clip) clipEntry = e;
        if (e->path == gone) goneEntry = e;
    }
    media.toggleFavorite(clipEntry);
    const auto rows = media_library_screen::shelfRows();
    page->chooseRow(rows.last());  // Favorites
    EXPECT_EQ(page->shownItems(), QList<MediaLibraryItemPtr>{clipEntry});
    // Both videos count here, the missing one included, while the PNG belongs to another shelf.
    page->chooseRow(rows[1]);  // Videos: favourites or not
    EXPECT_EQ(page->shownItems().size(), 2);

    page->select(goneEntry);
    settle();
    QStringList values;
    // Each value is paired with its accessible name, so the joined text checks the labels, the
    // values and their order in one comparison.
    for (QLabel* value : page->findChildren<QLabel*>("preview-value")) values << value->accessibleName() + "=" + value->text();
    EXPECT_EQ(values.join('|'), "Type=Video file|Duration=Unknown|File size=Unavailable|Shelf=Videos");
    EXPECT_FALSE(page->findChild<QPushButton*>("preview-add-playlist")->isEnabled());
    // The missing file must still have its card in the grid, or the operator could not select the
    // entry to remove it.
    bool missingCard = false;
    for (MediaCard* card : page->findChildren<MediaCard*>())
        if (card->item() == goneEntry) missingCard = true;
    EXPECT_TRUE(missingCard);

    page->removeSelected();
    settle();
    EXPECT_FALSE(page->selected());
    EXPECT_FALSE(page->findChild<QWidget*>("library-preview")->isVisible());
    // The library as a whole drops from three entries to two. The Videos row is still chosen on
    // the page, so only clip.mp4 is shown there.
    EXPECT_EQ(media.countOnShelf(std::nullopt), 2);
    EXPECT_EQ(page->shownItems().size(), 1);
}

TEST_F(MediaScreensTest, AStaleProbeAnswerDoesNotReachTheNextEntry) {
    std::unique_ptr<MediaLibraryScreen> page(show(new MediaLibraryScreen(services)));
    media.registerPaths({file("a.mp4"), file("b.mp4")});
    const MediaLibraryItemPtr a = media.items()[0];
    const MediaLibraryItemPtr b = media.items()[1];
    page->select(a);
    page->select(b);
    // Without an engine the probes answer "unknown" at once; an answer for the first entry now is stale.
    page->probeAnswered(1, 99);
    // If the late answer had been accepted, the probe would now report 99 seconds for the second
    // file.
    EXPECT_EQ(page->probe().path(), b->path);
    EXPECT_FALSE(page->probe().seconds());
}

TEST_F(MediaScreensTest, ThumbnailsAreDecodedOffTheInterfaceThread) {
    QImage big(1600, 900, QImage::Format_RGB32);
    big.fill(Qt::red);
    const QString path = dir.filePath("big.png");
    ASSERT_TRUE(big.save(path));
    ThumbnailCache cache(QSize(380, 214));
    QString readyPath;
    // Connected before the first request, so the signal cannot be missed. The first call returns a
    // null image and leaves the path pending, and the picture is there once ready has been sent.
    QObject::connect(&cache, &ThumbnailCache::ready, [&](const QString& p) { readyPath = p; });
    EXPECT_TRUE(cache.thumbnail(path).isNull());
    EXPECT_TRUE(cache.pending(path));
    ASSERT_TRUE(waitUntil([&] { return !readyPath.isEmpty(); }));
    const QImage thumb = cache.thumbnail(path);
    ASSERT_FALSE(thumb.isNull());
    // Scaling 1600x900 to a width of 380 gives a height of 213.75, and scaling to a height of 214
    // gives a width of about 380.4. The limits leave room for rounding but reject the full-size
    // picture.
    EXPECT_LE(thumb.width(), 400);
    EXPECT_GE(thumb.height(), 214);
    EXPECT_TRUE(ThumbnailCache::decode(dir.filePath("nothing.png"), QSize(10, 10)).isNull());
}

// ---- recordings ---------------------------------------------------------------------------------

TEST_F(MediaScreensTest, RecordingsListOpenAndDelete) {
    // This is a folder whose name ends like a video. It must stay out of the list, as must the
    // .mov file, while the upper-case .MP4 counts, which leaves one recording.
    QDir().mkpath(dir.filePath("rec/sub.mp4"));
    writeFile(dir.filePath("rec/Show.MP4"));
    writeFile(dir.filePath("rec/other.mov"));
    std::unique_ptr<RecordingsScreen> page(show(new RecordingsScreen(services)));
    EXPECT_TRUE(page->findChild<QWidget*>("recordings-empty"));
    page->loadFrom(dir.filePath("rec"));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    ASSERT_EQ(page->files().size(), 1);
    EXPECT_EQ(page->files()[0].name, "Show.MP4");

    const QString path = page->files()[0].path;
    page->play(path);
    EXPECT_EQ(opener.opened.last(), QUrl::fromLocalFile(path));
    page->showInFolder(path);
    // Showing a recording opens the folder that contains it, not the file itself.
    EXPECT_EQ(opener.opened.last(), QUrl::fromLocalFile(dir.filePath("rec")));
    opener.accept = false;
    page->play(path);
    EXPECT_EQ(notice(page.get()), "Could not open Show.MP4.");

    page->removeNow(dir.filePath("rec/not-there.mp4"));
    EXPECT_TRUE(notice(page.get()).startsWith("Could not delete not-there.mp4")) << notice(page.get()).toStdString();
    page->removeNow(path);
    // Waiting for an empty list alone could end in the middle of a load, so the load must be over
    // as well.
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->files().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(MediaScreensTest, UploadWithoutAPanelChannelOnlySaysSo) {
    QDir().mkpath(dir.filePath("rec"));
    writeFile(dir.filePath("rec/a.mp4"));
    // Signed out with only a manual destination.
    SecureStore store(std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>()));
    // The session keeps a pointer to the store, so the store is declared first and destroyed last.
    Session session(&store);
    QFuture<void> loaded = session.load();
    ASSERT_TRUE(waitUntil([&] { return loaded.isFinished(); }));
    StreamTarget target;
    target.serverUrl = "rtmp://ingest.example/live";
    target.streamKey = "k";
    QFuture<void> saved = session.saveManual(Channel::makeManual("Mine", target));
    ASSERT_TRUE(waitUntil([&] { return saved.isFinished(); }));
    // Saving a manual channel also selects it. The refusal below is therefore about the kind of
    // channel, not about having none selected.
    ASSERT_TRUE(session.selected() && session.selected()->manual);
    services.session = &session;
    std::unique_ptr<RecordingsScreen> page(show(new RecordingsScreen(services)));
    page->upload(dir.filePath("rec/a.mp4"));
    EXPECT_EQ(notice(page.get()), "Sign in and select an Corvane channel to upload recordings.");
    EXPECT_TRUE(page->uploads()->progress().isEmpty());
    // The session is local to this test while services belongs to the fixture, so the pointer is
    // cleared before it would dangle.
    services.session = nullptr;
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(panel.listening()); }
    QString makeFile(qint64 bytes) {
        const QString path = dir.filePath("Show.mp4");
        writeFile(path, bytes);
        return path;
    }
    // This member is built before panel, because members are initialised in the order they are
    // declared. The lambda reads panel, so it must not run until the fixture is complete.
    RecordingUploads uploads{[this] {
        PanelApiLimits limits;
        // Small chunks make short files take several requests. For example, 3000 bytes go out as
        // 1024, 1024 and 952.
        limits.chunkBytes = 1024;
        return PanelApi(panel.base() + "/", QStringLiteral("tok"), limits);
    }};
    FakePanelServer panel;
    QTemporaryDir dir;
};

TEST_F(UploadTest, ProgressThenSuccess) {
    const QString path = makeFile(3000);
    // Init reports that no bytes are held yet, so the upload starts from the beginning. Requests
    // that are neither init nor chunk get the asset id that completes it.
    panel.setHandler([](const FakeRequest& r) {
        if (r.path.endsWith("/upload/init")) return FakeResponse::json(200, R"({"received":0})");
        if (r.path.endsWith("/upload/chunk")) return FakeResponse::json(200, "{}");
        return FakeResponse::json(200, R"({"asset_id":5})");
    });
    QList<double> seen;
    QString result;
    // Starts as true, so the later check passes only if the finished signal really reported
    // success.
    bool error = true;
    QObject::connect(&uploads, &RecordingUploads::changed, [&] {
        // Progress is read only while the upload is listed, because value() on a missing path
        // would add a false 0.0 to the record.
        if (uploads.uploading(path)) seen << uploads.progress().value(path);
    });
    QObject::connect(&uploads, &RecordingUploads::finished, [&](const QString&, const QString& text, bool e) {
        result = text;
        error = e;
    });
    uploads.start(path, 12, "Grace TV");
    uploads.start(path, 12, "Grace TV");  // already going: left alone
    ASSERT_TRUE(waitUntil([&] { return !result.isEmpty(); }));
    EXPECT_FALSE(error);
    EXPECT_EQ(result, QString::fromUtf8("Uploaded to Grace TV → Media library /recordings."));
    // The expected run starts with 0, then 1024/3000 (about 0.34), then 2048/3000 (about 0.68).
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), 0.0);
    EXPECT_NEAR(seen[1], 1024.0 / 3000.0, 1e-9);
    EXPECT_FALSE(uploads.uploading(path));
    int inits = 0;
    for (const FakeRequest& r : panel.requests()) inits += r.path.endsWith("/upload/init") ? 1 : 0;
    // A single init shows that the second start() for the same path opened no second upload.
    EXPECT_EQ(inits, 1);
    EXPECT_TRUE(panel.requests().first().path.contains("/channels/12/"));
}

TEST_F(UploadTest, AnExpiredSessionIsWorded) {
    const QString path = makeFile(100);
    // The panel's own message must not reach the operator. The 401 status is turned into a
    // sentence that says what to do next.
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(401, R"({"message":"Unauthenticated."})"); });
    QString result;
    bool error = false;
    QObject::connect(&uploads, &RecordingUploads::finished, [&](const QString&, const QString& text, bool e) {
        result = text;
        error = e;
    });
    uploads.start(path, 12, "Grace TV");
    ASSERT_TRUE(waitUntil([&] { return !result.isEmpty(); }));
    EXPECT_TRUE(error);
    EXPECT_EQ(result, "Upload failed: Your session has expired. Please sign in again.");
}

TEST_F(UploadTest, AFileThePanelHoldsWholeFinalizesAtOnce) {
    const QString path = makeFile(5000);
    panel.setHandler([](const FakeRequest& r) {
        // The reported count equals the file size, so nothing is left to send. Otherwise 5000
        // bytes would take five chunks.
        if (r.path.endsWith("/upload/init")) return FakeResponse::json(200, R"({"received":5000})");
        return FakeResponse::json(200, R"({"asset_id":9})");
    });
    QList<double> seen;
    QString result;
    QObject::connect(&uploads, &RecordingUploads::changed, [&] {
        if (uploads.uploading(path)) seen << uploads.progress().value(path);
    });
    QObject::connect(&uploads, &RecordingUploads::finished, [&](const QString&, const QString& text, bool) { result = text; });
    uploads.start(path, 12, "Grace TV");
    ASSERT_TRUE(waitUntil([&] { return !result.isEmpty(); }));
    // With no chunk sent, the starting value is the only progress ever reported.
    EXPECT_EQ(seen, QList<double>{0.0});
    EXPECT_TRUE(result.startsWith("Uploaded to Grace TV"));
    for (const FakeRequest& r : panel.requests()) EXPECT_FALSE(r.path.endsWith("/upload/chunk"));
}

// ---- broadcast history --------------------------------------------------------------------------

TEST_F(MediaScreensTest, HistoryShowsTotalsCardsAndTheEmptyState) {
    const QDateTime now(QDate(2026, 3, 4), QTime(20, 0));
    // The clock is passed in as a function that returns a fixed time, so both the word Today and
    // the running duration come out the same on every run.
    std::unique_ptr<HistoryScreen> page(show(new HistoryScreen(services, nullptr, [now] { return now; })));
    EXPECT_TRUE(page->findChild<QWidget*>("history-empty"));
    EXPECT_FALSE(page->clearButton()->isVisible());

    const BroadcastEntryPtr running = history.begin("Grace TV", 2500, {"Grace TV", "YouTube"}, "1280x720@30");
    // The entry has not ended, so its length is measured up to the fixed time. Ninety seconds
    // before 20:00 is 19:58:30, shown as 19:58 with a duration of 1:30.
    running->started = now.addSecs(-90);
    running->bytes = 2048;
    // The fields above were written directly on the entry, so touch() follows to let the page know
    // that it has to redraw.
    history.touch();
    settle();
    EXPECT_TRUE(page->clearButton()->isVisible());
    QStringList tiles;
    for (QLabel* value : page->findChildren<QLabel*>("tile-value")) tiles << value->text();
    // The tiles hold the number of broadcasts, their total time and the data sent, with 2048 bytes
    // shown as 2 KB.
    EXPECT_EQ(tiles, (QStringList{"1", "1:30", "2 KB"}));
    EXPECT_EQ(page->findChild<QLabel*>("history-when")->text(), QString::fromUtf8("Today at 19:58 · Grace TV, YouTube"));
    EXPECT_EQ(page->findChild<QLabel*>("history-duration")->text(), "1:30");
    EXPECT_EQ(pillTexts(page.get()), (QStringList{"1280x720@30", "2500 kbps", "2 KB"}));

    history.clear();
    settle();
    EXPECT_TRUE(page->findChild<QWidget*>("history-empty"));
    EXPECT_FALSE(page->clearButton()->isVisible());
}

}  // namespace
