// The media screens' decisions, by table, without widgets.
#include "screens/media/bumper_screen_model.h"
#include "screens/media/history_model.h"
#include "screens/media/media_library_model.h"
#include "screens/media/media_picker.h"
#include "screens/media/media_screen_model.h"
#include "screens/media/recordings_model.h"
#include "services/account/api_exception.h"
#include "services/playout/import_result.h"
#include "ui/text/app_locale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include <gtest/gtest.h>
#include <limits>

namespace {

// Creates the folders on the way to the file. WriteOnly empties an existing file first, so a
// second call replaces the content and does not add to it. A failed open ends this helper and
// marks the test as failed, but the test itself goes on.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// ---- folder import --------------------------------------------------------------------------

TEST(FolderScan, TakesTheFirst2000PicturesFoundSorted) {
    QTemporaryDir dir;
    // Four digits with leading zeros make the order by name the same as the order by number;
    // unpadded, pic10 would come before pic2.
    for (int i = 0; i < 2500; ++i) touch(dir.filePath(QStringLiteral("pic%1.png").arg(i, 4, 10, QLatin1Char('0'))));
    const media_screen::FolderScan scan = media_screen::scanMediaFolder(dir.path());
    EXPECT_FALSE(scan.error);
    ASSERT_EQ(scan.paths.size(), 2000);
    EXPECT_TRUE(std::is_sorted(scan.paths.begin(), scan.paths.end()));
    EXPECT_TRUE(scan.paths.first().endsWith("pic0000.png"));
    // With 2500 files numbered from 0, a sorted cut at 2000 ends at 1999. This fails if the limit
    // is applied to files in whatever order the folder lists them.
    EXPECT_TRUE(scan.paths.last().endsWith("pic1999.png"));
}

TEST(FolderScan, TextFilesOnlyGiveNothingAndNoError) {
    QTemporaryDir dir;
    touch(dir.filePath("notes.txt"));
    touch(dir.filePath("sub/readme.md"));
    const media_screen::FolderScan scan = media_screen::scanMediaFolder(dir.path());
    // A readable folder without usable files is told apart from one that cannot be read: the list
    // is empty in both cases, but the error is set just for the second.
    EXPECT_FALSE(scan.error);
    EXPECT_TRUE(scan.paths.isEmpty());
}

TEST(FolderScan, GoesIntoSubFoldersButNotThroughLinks) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    touch(elsewhere.filePath("outside.mp4"));
    touch(dir.filePath("b/Clip.MOV"));
    touch(dir.filePath("a/deeper/still.JPG"));
    touch(dir.filePath("z.webm"));
    touch(dir.filePath("ignored.mp3"));
    // Both links lead to a video that would be taken if it lay in the folder itself, so either one
    // being followed would add a path to the result.
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath("linked-folder")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("outside.mp4"), dir.filePath("linked.mp4")));
    const media_screen::FolderScan scan = media_screen::scanMediaFolder(dir.path());
    // Ordered by whole path, so a file deep in folder a comes before one directly in b. Upper-case
    // extensions count, and the mp3 does not.
    const QStringList expected{dir.filePath("a/deeper/still.JPG"), dir.filePath("b/Clip.MOV"), dir.filePath("z.webm")};
    EXPECT_EQ(scan.paths, expected);
}

TEST(FolderScan, AFolderThatCannotBeReadIsAnError) {
    QTemporaryDir dir;
    touch(dir.filePath("plain.mp4"));
    // Two ways to fail: a path that does not exist, and one that exists but is a file.
    for (const QString& folder : {dir.filePath("missing"), dir.filePath("plain.mp4")}) {
        const media_screen::FolderScan scan = media_screen::scanMediaFolder(folder);
        // Fatal, because the next line reads the text inside the optional.
        ASSERT_TRUE(scan.error) << folder.toStdString();
        EXPECT_FALSE(scan.error->isEmpty());
        EXPECT_TRUE(scan.paths.isEmpty());
    }
}

TEST(MediaPicker, FilterListsVideosThenPictures) {
    // Compared as one string, so both the nine video extensions, the six picture extensions and
    // their order are fixed here; a new format has to be added to this line too.
    EXPECT_EQ(media_screen::mediaExtensions().join(','), "mp4,mov,mkv,m4v,webm,avi,ts,mts,wmv,png,jpg,jpeg,webp,bmp,gif");
}

// ---- media page texts -----------------------------------------------------------------------

TEST(MediaScreenModel, HeaderAndChips) {
    // With no items the total length is left out altogether.
    EXPECT_EQ(media_screen::headerText(0, 0), "No items yet");
    EXPECT_EQ(media_screen::headerText(1, 90), QString::fromUtf8("1 item · 1:30"));
    EXPECT_EQ(media_screen::headerText(2, 180), QString::fromUtf8("2 items · 3:00"));
    // 3725 seconds is one hour, two minutes and five seconds; minutes are padded to two digits
    // once there are hours.
    EXPECT_EQ(media_screen::headerText(3, 3725), QString::fromUtf8("3 items · 1:02:05"));
    EXPECT_EQ(media_screen::chipLabel("Main programme", 3), "Main programme (3)");
    // The argument is the number of playlists there are, so two of them give the third name.
    EXPECT_EQ(media_screen::newPlaylistName(2), "Playlist 3");
    EXPECT_EQ(media_screen::deletePlaylistTitle("Sunday"), "Delete \"Sunday\"?");
}

TEST(MediaScreenModel, ImportNoticeWordsWhatReallyHappened) {
    struct Case {
        ImportResult result;
        const char* text;
        bool error;
    };
    // The rows show the order of the three counts: added, unsupported, already in the playlist. In
    // this table the notice is an error just where nothing was added and some files were
    // unsupported; duplicates alone are not one.
    const std::vector<Case> cases = {
        {{2, 0, 0}, "Added 2 items.", false},
        {{1, 0, 0}, "Added 1 item.", false},
        {{0, 0, 2}, "Those files are already in the playlist.", false},  // both already there: not "Added 2"
        {{1, 0, 1}, "Added 1 item. 1 already in the playlist.", false},
        {{0, 3, 0}, "None of those will play on this device (3 unsupported).", true},
        {{0, 0, 0}, "No supported files were added.", false},
    };
    for (const Case& c : cases) {
        const ImportNotice notice = importNotice(c.result);
        EXPECT_EQ(notice.text, QString::fromUtf8(c.text));
        EXPECT_EQ(notice.error, c.error) << c.text;
    }
}

TEST(MediaScreenModel, RowWordsAndLength) {
    MediaItem clip;
    clip.duration = 100;
    // The flag says whether the file is there; passing false below adds "file missing" at the end.
    EXPECT_EQ(media_screen::itemSubtitle(clip, true), "Clip");
    EXPECT_EQ(media_screen::itemLength(clip), "1:40");
    clip.in = 12.5;
    clip.loop = true;
    EXPECT_EQ(media_screen::itemSubtitle(clip, false), QString::fromUtf8("Clip · loop · trimmed · file missing"));
    // Playing starts at 12.5, so 100 − 12.5 = 87.5 seconds remain, shown as 1:27: the fraction is
    // cut off, not rounded up.
    EXPECT_EQ(media_screen::itemLength(clip), "1:27");
    clip.out = 5;  // before the in-point: nothing left to play
    EXPECT_EQ(media_screen::itemLength(clip), "0:00");
    MediaItem still;
    still.image = true;
    EXPECT_EQ(media_screen::itemSubtitle(still, true), "Still");
    // A still without a hold of its own has no length to show, which is different from 0:00.
    EXPECT_EQ(media_screen::itemLength(still), "");
    still.hold = 8;
    EXPECT_EQ(media_screen::itemLength(still), "0:08");
    EXPECT_EQ(media_screen::playIcon(still, false, false), "image");
    EXPECT_EQ(media_screen::playIcon(clip, false, true), "play_arrow");
    EXPECT_EQ(media_screen::playIcon(clip, true, true), "equalizer");
    // The two positions are equal in these three calls, so it is the flags that decide: the mark
    // goes away when the third argument is true or the fourth is false.
    EXPECT_TRUE(media_screen::showsNext(2, 2, false, true));
    EXPECT_FALSE(media_screen::showsNext(2, 2, true, true));
    EXPECT_FALSE(media_screen::showsNext(2, 2, false, false));
}

TEST(MediaScreenModel, EditorFieldsAsTheyOpen) {
    MediaItem still;
    still.image = true;
    still.title = "Slide";
    // No hold set opens as an empty field and not as a zero, which readItemFields() would refuse.
    EXPECT_EQ(media_screen::fieldsFor(still).hold, "");
    still.hold = 8;
    EXPECT_EQ(media_screen::fieldsFor(still).hold, "8.0");
    still.hold = 2.25;
    // A hold keeps its second decimal when it has one, whereas the trim points below are shown
    // with one: 12.54 opens as 12.5.
    EXPECT_EQ(media_screen::fieldsFor(still).hold, "2.25");
    MediaItem clip;
    clip.in = 0;
    // An in-point of zero is the start of the clip and opens as an empty field, just as a missing
    // out-point does.
    EXPECT_EQ(media_screen::fieldsFor(clip).in, "");
    EXPECT_EQ(media_screen::fieldsFor(clip).out, "");
    clip.in = 12.54;
    clip.out = 30;
    EXPECT_EQ(media_screen::fieldsFor(clip).in, "12.5");
    EXPECT_EQ(media_screen::fieldsFor(clip).out, "30.0");
}

TEST(MediaScreenModel, EditorReadsUsableNumbersAndRefusesTheRest) {
    const double none = -12345;  // marks "no value"
    struct Case {
        bool image;
        const char* hold;
        const char* in;
        const char* out;
        bool accepted;
        // The names with a trailing underscore hold the expected values, those without hold the
        // typed text. In refused rows they are zero and are not compared.
        double hold_;
        double in_;
        double out_;
    };
    // Text that is not a number counts as left empty, while a number outside the allowed range
    // refuses the edit. So "abc" gives the default hold, but "inf" and "nan", which do read as
    // numbers, are refused. A hold must be above zero; an in-point may be zero.
    const std::vector<Case> cases = {
        {true, "", "", "", true, none, 0, none},        // empty hold: the default hold
        {true, "abc", "", "", true, none, 0, none},     // unreadable: the default hold
        {true, " 6.5 ", "", "", true, 6.5, 0, none},
        {true, "-3", "", "", false, 0, 0, 0},
        {true, "0", "", "", false, 0, 0, 0},
        {true, "inf", "", "", false, 0, 0, 0},
        {true, "nan", "", "", false, 0, 0, 0},
        {false, "", "12.5", "", true, none, 12.5, none},
        {false, "", "", "", true, none, 0, none},
        {false, "", "x", "20", true, none, 0, 20},
        {false, "", "-1", "", false, 0, 0, 0},
        {false, "", "5", "5", false, 0, 0, 0},           // out must come after in
        {false, "", "10", "4", false, 0, 0, 0},
        {false, "", "", "-2", false, 0, 0, 0},
        {false, "", "1e400", "", false, 0, 0, 0},        // overflows to infinity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " hold=" << c.hold << " in=" << c.in << " out=" << c.out);
        media_screen::ItemFields fields;
        // A title of spaces counts as empty, so the edit below comes back with the old title.
        fields.title = "  ";
        fields.hold = c.hold;
        fields.in = c.in;
        fields.out = c.out;
        const media_screen::ItemEditResult result = media_screen::readItemFields(c.image, fields, "Old");
        // Fatal for the whole test, since the lines below read the edit inside the optional. The
        // trace above names the row that failed.
        ASSERT_EQ(result.edit.has_value(), c.accepted) << result.error.toStdString();
        if (!c.accepted) {
            EXPECT_FALSE(result.error.isEmpty());
            continue;
        }
        EXPECT_EQ(result.edit->title, "Old");
        // Replacing a missing value by the marker lets one comparison cover both outcomes: an
        // absent hold becomes −12345 and equals the row's `none`.
        EXPECT_EQ(result.edit->hold.value_or(none), c.hold_);
        // The in-point is a plain number and not an optional, so an empty field yields 0 here.
        EXPECT_EQ(result.edit->in, c.in_);
        EXPECT_EQ(result.edit->out.value_or(none), c.out_);
    }
}

// ---- bumpers --------------------------------------------------------------------------------

TEST(BumperScreenModel, PillsInOrder) {
    using Kind = bumper_screen::BumperPill::Kind;
    // A fixed time is passed in, so the countdown does not depend on when the test runs.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    Bumper one("id", "Ident", {"/a.mp4"}, 15, BumperPlayMode::random, true, true);
    // 15 × 60 seconds ahead gives "in 15 min", placed last after interval, play mode, clip count
    // and "Live only".
    QList<bumper_screen::BumperPill> pills = bumper_screen::pills(one, now.addSecs(15 * 60), now);
    ASSERT_EQ(pills.size(), 5);
    EXPECT_EQ(pills[0].text, "Every 15 min");
    EXPECT_EQ(pills[1].text, "Random one");
    EXPECT_EQ(pills[2].text, "1 clip");
    EXPECT_EQ(pills[3].text, "Live only");
    EXPECT_EQ(pills[4].text, "in 15 min");
    EXPECT_EQ(pills[4].kind, Kind::countdown);
    // Five seconds overdue reads "due now" and not a negative time.
    EXPECT_EQ(bumper_screen::pills(one, now.addSecs(-5), now).last().text, "due now");
    // Not polled yet: no countdown.
    EXPECT_EQ(bumper_screen::pills(one, std::nullopt, now).size(), 4);

    Bumper off("id", "Ident", {}, 30, BumperPlayMode::all, false, false);
    // A due time is passed here as well, but a bumper that is switched off shows "Off" in place of
    // the countdown. Without "Live only" that makes four pills.
    pills = bumper_screen::pills(off, now.addSecs(60), now);
    ASSERT_EQ(pills.size(), 4);
    EXPECT_EQ(pills[1].text, "All clips");
    EXPECT_EQ(pills[2].text, "0 clips");
    EXPECT_EQ(pills[3].text, "Off");
    EXPECT_EQ(pills[3].kind, Kind::off);
}

TEST(BumperScreenModel, IntervalLineSliderAndChips) {
    EXPECT_EQ(bumper_screen::intervalLine(200), "Every 200 minutes");
    // The slider covers 1 to 120, so a longer interval rests at its end while the line above still
    // states the real 200 minutes.
    EXPECT_EQ(bumper_screen::sliderPosition(200), 120);
    EXPECT_EQ(bumper_screen::sliderPosition(0), 1);
    EXPECT_EQ(bumper_screen::sliderPosition(37), 37);
    EXPECT_EQ(bumper_screen::intervalChips(), (QList<int>{5, 10, 15, 20, 30, 45, 60}));
    EXPECT_EQ(bumper_screen::chipLabel(45), "45m");
    EXPECT_EQ(bumper_screen::clipsTitle(3), "Clips (3)");
    EXPECT_EQ(bumper_screen::newBumperName(2), "Ident 3");
}

TEST(BumperScreenModel, ClipsMergeMoveAndRemove) {
    // Clips already listed keep their place and new ones follow in the order given. /b.wav and
    // /a.mp4 are skipped as present, and the second /c.mp3 as a repeat within the additions.
    EXPECT_EQ(bumper_screen::mergeClips({"/a.mp4", "/b.wav"}, {"/b.wav", "/c.mp3", "/a.mp4", "/c.mp3", "/d.mov"}),
              (QStringList{"/a.mp4", "/b.wav", "/c.mp3", "/d.mov"}));
    EXPECT_EQ(bumper_screen::mergeClips({"/a.mp4"}, {"/a.mp4"}), QStringList{"/a.mp4"});
    // A target equal to the number of clips means behind the last one, so moving the first clip to
    // 3 puts it at the end.
    EXPECT_EQ(bumper_screen::movedClips({"1", "2", "3"}, 0, 3), (QStringList{"2", "3", "1"}));
    EXPECT_EQ(bumper_screen::movedClips({"1", "2", "3"}, 2, 0), (QStringList{"3", "1", "2"}));
    // A position outside the list leaves it unchanged, both here and when removing below.
    EXPECT_EQ(bumper_screen::movedClips({"1", "2", "3"}, 5, 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(bumper_screen::withoutClip({"1", "2", "3"}, 1), (QStringList{"1", "3"}));
    EXPECT_EQ(bumper_screen::withoutClip({"1"}, 4), QStringList{"1"});
}

// ---- media library --------------------------------------------------------------------------

TEST(MediaLibraryModel, SizeTexts) {
    const qint64 gib = 1073741824;
    // The library's total has two decimals below one gigabyte and one from there on, while the
    // panel text further down keeps two for gigabytes.
    EXPECT_EQ(media_library_screen::librarySizeText(0), "0.00 GB");
    EXPECT_EQ(media_library_screen::librarySizeText(gib * 3 / 2), "1.5 GB");
    EXPECT_EQ(media_library_screen::librarySizeText(gib * 3 / 4), "0.75 GB");
    // Kilobytes are rounded to whole numbers: 500 bytes is 0.49 KB and becomes 0, 1536 bytes is
    // 1.5 KB and becomes 2.
    EXPECT_EQ(media_library_screen::panelSizeText(500), "0 KB");
    EXPECT_EQ(media_library_screen::panelSizeText(1536), "2 KB");
    EXPECT_EQ(media_library_screen::panelSizeText(1048576), "1.0 MB");
    // The unit is chosen before rounding, so one byte less than a gigabyte is still given in
    // megabytes and rounds up to 1024.0.
    EXPECT_EQ(media_library_screen::panelSizeText(gib - 1), "1024.0 MB");
    EXPECT_EQ(media_library_screen::panelSizeText(gib * 3 / 2), "1.50 GB");
}

TEST(MediaLibraryModel, ShelfRowsAndTheirHighlight) {
    const QList<media_library_screen::ShelfRow> rows = media_library_screen::shelfRows();
    QStringList labels;
    for (const auto& row : rows) labels << row.label;
    // Fixes both the labels and their order; the rows picked by position below rely on it.
    EXPECT_EQ(labels.join('|'), "All Media|Videos|Images|Backgrounds|Intros & Bumpers|Lower Thirds|Overlays|My Church "
                                "Media|Custom|Favorites");
    const auto& all = rows[0];
    const auto& videos = rows[1];
    const auto& favorites = rows.last();
    using media_library_screen::rowHighlighted;
    // With no shelf chosen, the flag decides between the first row and the favourites, so one of
    // the two is lit and not both. A chosen shelf lights the row that carries it.
    EXPECT_TRUE(rowHighlighted(all, std::nullopt, false));
    EXPECT_FALSE(rowHighlighted(all, std::nullopt, true));
    EXPECT_TRUE(rowHighlighted(favorites, std::nullopt, true));
    EXPECT_FALSE(rowHighlighted(favorites, std::nullopt, false));
    EXPECT_TRUE(rowHighlighted(videos, MediaShelf::video, false));
    EXPECT_FALSE(rowHighlighted(videos, MediaShelf::image, false));
}

TEST(MediaLibraryModel, AStaleProbeAnswerIsIgnored) {
    media_library_screen::DurationProbe probe;
    // show() returns a ticket for the question it raises, and answer() accepts a duration just for
    // the latest ticket. Zero means that nothing was asked.
    const int first = probe.show("/a.mp4", true);
    EXPECT_EQ(probe.durationText(), QString::fromUtf8("…"));
    const int second = probe.show("/b.mp4", true);
    EXPECT_FALSE(probe.answer(first, 42));  // answered for /a after the panel moved to /b
    EXPECT_TRUE(probe.running());
    EXPECT_TRUE(probe.answer(second, 61));
    EXPECT_EQ(probe.durationText(), "1:01");
    EXPECT_EQ(probe.show("/b.mp4", true), 0);  // the same entry again: nothing asked, nothing lost
    EXPECT_EQ(probe.durationText(), "1:01");

    const int third = probe.show("/c.mp4", true);
    probe.close();
    // Closing makes the open ticket stale, so an answer that arrives late is turned away.
    EXPECT_FALSE(probe.answer(third, 5));
    EXPECT_EQ(probe.show("/d.mp4", true) > 0, true);
    // close() and the show() after it each moved the ticket on by one, so the current one is two
    // above `third`. A duration of −1 means it could not be read and shows as "Unknown".
    EXPECT_TRUE(probe.answer(third + 2, -1));
    EXPECT_EQ(probe.durationText(), "Unknown");
    // With false as the second argument there is nothing to probe, so no ticket is issued and
    // nothing is left running.
    EXPECT_EQ(probe.show("/e.png", false), 0);
    EXPECT_FALSE(probe.running());
}

TEST(MediaLibraryModel, AMissingVideoShowsWhatIsKnown) {
    MediaLibraryItem video;
    video.path = "/nowhere/clip.mp4";
    video.shelf = MediaShelf::video;
    media_library_screen::DurationProbe probe;
    EXPECT_EQ(probe.show(video.path, false), 0);  // a missing file is never probed
    const QList<media_library_screen::InfoRow> rows = media_library_screen::infoRows(video, false, std::nullopt, std::nullopt, probe);
    QStringList shown;
    for (const auto& row : rows) shown << row.label + '=' + row.value;
    // The rows for duration and file size stay in the panel with words in place of numbers, so the
    // layout does not depend on the file being there.
    EXPECT_EQ(shown.join('|'), "Type=Video file|Duration=Unknown|File size=Unavailable|Shelf=Videos");
}

TEST(MediaLibraryModel, FileSnapshotReadsSizesOnce) {
    QTemporaryDir dir;
    touch(dir.filePath("a.png"), QByteArray(1000, 'a'));
    auto present = std::make_shared<MediaLibraryItem>();
    present->path = dir.filePath("a.png");
    auto missing = std::make_shared<MediaLibraryItem>();
    missing->path = dir.filePath("gone.mp4");
    media_library_screen::FileSnapshot files;
    files.read({present, missing});
    // The missing file adds nothing to the total, which is the 1000 bytes of the present one.
    EXPECT_EQ(files.totalBytes(), 1000);
    EXPECT_TRUE(files.factsOf(present->path).exists);
    EXPECT_FALSE(files.factsOf(missing->path).exists);
    // Growing the file later does not change what the listing read.
    touch(present->path, QByteArray(5000, 'a'));
    // Facts come from what read() stored, so the old size stands although the file now has 5000
    // bytes.
    EXPECT_EQ(files.factsOf(present->path).sizeBytes, 1000);
}

// ---- recordings -----------------------------------------------------------------------------

TEST(RecordingsModel, ListsMp4FilesNewestFirst) {
    QTemporaryDir dir;
    touch(dir.filePath("older.mp4"), QByteArray(10, 'x'));
    // The extension is matched without regard to case, as the spelling of these names shows.
    touch(dir.filePath("NEWEST.MP4"), QByteArray(20, 'x'));
    touch(dir.filePath("middle.Mp4"));
    touch(dir.filePath("clip.mov"));
    // A folder whose name ends in .mp4 must not be listed as a recording.
    QDir().mkpath(dir.filePath("folder.mp4"));
    const QDateTime base(QDate(2026, 3, 1), QTime(10, 0));
    // Files made in quick succession can share a modification time, so the times are set by hand,
    // ten minutes apart. ReadWrite opens a file without emptying it, which keeps the sizes checked
    // below.
    auto stamp = [&](const char* name, int minutes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addSecs(minutes * 60), QFileDevice::FileModificationTime));
    };
    stamp("older.mp4", 0);
    stamp("middle.Mp4", 10);
    stamp("NEWEST.MP4", 20);
    const QList<recordings_screen::RecordingFile> files = recordings_screen::listRecordings(dir.path());
    QStringList names;
    for (const auto& f : files) names << f.name;
    // This is neither the order by name nor the order in which the files were made, so just
    // sorting by time, newest first, gives it.
    EXPECT_EQ(names, (QStringList{"NEWEST.MP4", "middle.Mp4", "older.mp4"}));
    EXPECT_EQ(files[0].sizeBytes, 20);
    EXPECT_EQ(recordings_screen::detailLine(files[2], false), QString::fromUtf8("10 B · 2026-03-01 10:00"));
    EXPECT_EQ(recordings_screen::detailLine(files[2], true), QString::fromUtf8("10 B · 2026-03-01 10:00 · recording…"));
}

TEST(RecordingsModel, MenuAndUploadRules) {
    EXPECT_EQ(recordings_screen::menuEntries(false).join('|'), "Play|Upload to channel library|Show in folder|Delete");
    // While the file is being recorded, "Delete" is not offered.
    EXPECT_EQ(recordings_screen::menuEntries(true).join('|'), "Play|Upload to channel library|Show in folder");

    Channel panel;
    panel.id = 7;
    panel.name = "Grace TV";
    const Channel manual = Channel::makeManual("Mine", StreamTarget{});
    const QString signIn = "Sign in and select an Corvane channel to upload recordings.";
    // Three different causes share one text: no channel at all, a manual channel, and a channel
    // without a sign-in.
    EXPECT_EQ(recordings_screen::uploadRefusal(std::nullopt, true, false), signIn);
    EXPECT_EQ(recordings_screen::uploadRefusal(manual, true, false), signIn);
    EXPECT_EQ(recordings_screen::uploadRefusal(panel, false, false), signIn);
    EXPECT_FALSE(recordings_screen::uploadRefusal(panel, true, false));
    // The file being written keeps growing: it cannot be uploaded until the recording stops.
    ASSERT_TRUE(recordings_screen::uploadRefusal(panel, true, true));
    EXPECT_NE(*recordings_screen::uploadRefusal(panel, true, true), signIn);

    EXPECT_EQ(recordings_screen::uploadingText(0), "Uploading 0%");
    // Rounded to the nearest whole percent: 42.5 becomes 43.
    EXPECT_EQ(recordings_screen::uploadingText(0.425), "Uploading 43%");
    EXPECT_EQ(recordings_screen::uploadingText(1), "Uploading 100%");
    EXPECT_EQ(recordings_screen::uploadedText("Grace TV"), QString::fromUtf8("Uploaded to Grace TV → Media library /recordings."));
    // The exception is unpacked and its own message is put behind the prefix; the call below does
    // the same for a second exception type.
    EXPECT_EQ(recordings_screen::uploadFailedText(std::make_exception_ptr(ApiException("Nope"))), "Upload failed: Nope");
    EXPECT_EQ(recordings_screen::uploadFailedText(std::make_exception_ptr(HttpClientError("Timed out"))),
              "Upload failed: Timed out");
}

TEST(RecordingsModel, BeingRecordedFollowsTheEngine) {
    // True needs both an engine that is recording and a path equal to the one it writes; the calls
    // below take away one condition at a time.
    EXPECT_TRUE(recordings_screen::isBeingRecorded("/r/a.mp4", true, QString("/r/a.mp4")));
    EXPECT_FALSE(recordings_screen::isBeingRecorded("/r/a.mp4", false, QString("/r/a.mp4")));
    EXPECT_FALSE(recordings_screen::isBeingRecorded("/r/a.mp4", true, QString("/r/b.mp4")));
    // The engine may say it is recording without naming a path, and then no file counts as the one
    // being written.
    EXPECT_FALSE(recordings_screen::isBeingRecorded("/r/a.mp4", true, std::nullopt));
}

// ---- broadcast history ----------------------------------------------------------------------

TEST(HistoryModel, WhenReadsTodayYesterdayOrTheDate) {
    const QDateTime now(QDate(2026, 3, 4), QTime(23, 10));
    // More than 22 hours earlier but on the same calendar day, so it reads as today.
    EXPECT_EQ(history_screen::when(QDateTime(QDate(2026, 3, 4), QTime(0, 30)), now), "Today at 00:30");
    EXPECT_EQ(history_screen::when(QDateTime(QDate(2026, 3, 3), QTime(19, 5)), now), "Yesterday at 19:05");
    // Two days back shows the date, day before month and without leading zeros: 2 March is
    // 2/3/2026.
    EXPECT_EQ(history_screen::when(QDateTime(QDate(2026, 3, 2), QTime(19, 30)), now), "2/3/2026 at 19:30");
    EXPECT_EQ(history_screen::when(QDateTime(QDate(2025, 11, 3), QTime(19, 30)), now), "3/11/2025 at 19:30");
    // Just after midnight, the evening before is yesterday.
    const QDateTime early(QDate(2026, 3, 5), QTime(0, 5));
    // Just three hours and five minutes earlier, yet "Yesterday": the calendar day decides, not
    // the hours passed.
    EXPECT_EQ(history_screen::when(QDateTime(QDate(2026, 3, 4), QTime(21, 0)), early), "Yesterday at 21:00");
}

TEST(HistoryModel, PillsInOrderAndOnlyWhenTheyApply) {
    BroadcastEntry entry;
    entry.resolution = "1920x1080@30";
    entry.bitrate = 4500;
    entry.peak = 4500;
    entry.bytes = 2048;
    auto texts = [](const BroadcastEntry& e) {
        QStringList out;
        for (const auto& pill : history_screen::pills(e)) out << pill.text;
        return out.join('|');
    };
    // A peak no higher than the bitrate is not mentioned, and counts that are still zero get no
    // pill. 2048 bytes reads as 2 KB.
    EXPECT_EQ(texts(entry), "1920x1080@30|4500 kbps|2 KB");
    entry.peak = 5200;
    entry.dropped = 3;
    entry.reconnects = 2;
    entry.recording = "/r/a.mp4";
    // An ordinary ending adds no pill, so the list below stops at "Recorded"; the reason "Ended"
    // is treated the same way and leaves six.
    entry.reason = "Ended by operator";
    EXPECT_EQ(texts(entry), QString::fromUtf8("1920x1080@30|4500 kbps · peak 5200|2 KB|3 dropped|2 reconnects|Recorded"));
    entry.reason = "Ended";
    EXPECT_EQ(history_screen::pills(entry).size(), 6);
    entry.reason = "Connection lost";
    // Without a resolution its pill is left out rather than shown blank, so the bitrate moves to
    // the front.
    entry.resolution.clear();
    const QList<history_screen::HistoryPill> pills = history_screen::pills(entry);
    EXPECT_EQ(pills.first().text, QString::fromUtf8("4500 kbps · peak 5200"));
    EXPECT_EQ(pills.last().text, "Connection lost");
    EXPECT_EQ(pills.last().tone, history_screen::HistoryPill::Tone::danger);
}

TEST(HistoryModel, ABroadcastEndedByClosingTheStudioSaysSoPlainlyInEitherLanguage) {
    BroadcastEntry entry;
    entry.bitrate = 2500;
    entry.bytes = 863564;
    entry.recording = "/r/a.mp4";
    entry.reason = "Studio closed";
    struct Row {
        const char* language;
        const char* text;
    };
    for (const Row& row : {Row{"en", "Studio closed"}, Row{"fr", "Studio fermé"}}) {
        SCOPED_TRACE(row.language);
        AppLocale::instance().set(QString::fromLatin1(row.language));
        const QList<history_screen::HistoryPill> pills = history_screen::pills(entry);
        // The language is shared by the whole process, so it is set back before the checks: a
        // failing ASSERT leaves the test at once and would otherwise pass French on to the tests
        // after it.
        AppLocale::instance().set(QStringLiteral("en"));
        ASSERT_FALSE(pills.isEmpty());
        EXPECT_EQ(pills.last().text, QString::fromUtf8(row.text));
        EXPECT_EQ(pills.last().tone, history_screen::HistoryPill::Tone::plain) << "not a fault";
    }
}

TEST(HistoryModel, TotalsCountARunningBroadcastUpToNow) {
    const QDateTime now(QDate(2026, 3, 4), QTime(20, 0));
    auto done = std::make_shared<BroadcastEntry>();
    done->started = now.addSecs(-7200);
    // The broadcast ended long before `now`, so its length comes from its own end and not from the
    // clock.
    done->ended = done->started.addMSecs(90 * 1000 + 900);  // 90.9 s counts 90
    done->bytes = 1000;
    done->destinations = {"Grace TV"};
    auto running = std::make_shared<BroadcastEntry>();
    running->started = now.addSecs(-30);
    running->bytes = 24;
    running->destinations = {"Grace TV", "YouTube"};
    const history_screen::Totals totals = history_screen::totals({running, done}, now);
    EXPECT_EQ(totals.sessions, 2);
    // 90 seconds from the finished broadcast and 30 from the one still running, each cut to whole
    // seconds.
    EXPECT_EQ(totals.onAirSeconds, 120);
    EXPECT_EQ(totals.bytes, 1024);
    // Without an end time the length is measured to the moment passed in, so ten seconds later it
    // has grown from 30 to 40.
    EXPECT_EQ(history_screen::durationSeconds(*running, now.addSecs(10)), 40);
    // A single destination is not named, while two are listed behind the time, as the next check
    // shows.
    EXPECT_EQ(history_screen::secondLine(*done, now), "Today at 18:00");
    // The start was at 19:59:30, and the seconds are dropped rather than rounded up to 20:00.
    EXPECT_EQ(history_screen::secondLine(*running, now), QString::fromUtf8("Today at 19:59 · Grace TV, YouTube"));
}

}  // namespace
