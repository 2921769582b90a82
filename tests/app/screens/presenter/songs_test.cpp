// The Songs tab, the song editor, the lyric import and the hymnal sheet.
#include "presenter_screen_fixture.h"
#include "screens/presenter/hymn_picker.h"
#include "screens/presenter/presenter_panel.h"
#include "screens/presenter/song_editor_screen.h"
#include "screens/presenter/songs_tab.h"
#include "services/graphics/presenter/song_import.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The helpers read the widget tree through object names and hidden flags, so a renamed control
// fails here even when the screen still works. Temporary files go to the fixture's folder `f.dir`.
class SongsTest : public PresenterScreenTest {
protected:
    // Returns the full path. The local QFile closes as the function returns, so the bytes are on
    // disk before the caller hands the path to the import.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = f.dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Counts section cards by name. "section-" plus an id has one dash and counts, while
    // "section-lyrics-" plus an id has two and is one of the card's inner controls. This holds
    // only while section ids contain no dash. A card hidden itself is left out.
    int cards(QWidget* editor) const {
        int n = 0;
        for (QWidget* w : editor->findChildren<QWidget*>())
            if (w->objectName().startsWith("section-") && w->objectName().count('-') == 1 && !w->isHidden()) ++n;
        return n;
    }
    // Reads the arrangement in order, from index 0 up to the first label that is missing or whose
    // chip is hidden. A gap in the numbering would therefore cut the list short, and hidden chips
    // at the end do not count.
    QStringList chips(QWidget* editor) const {
        QStringList labels;
        for (int i = 0;; ++i) {
            auto* label = editor->findChild<QLabel*>(QStringLiteral("arrangement-label-%1").arg(i));
            if (!label || label->parentWidget()->isHidden()) break;
            labels.append(label->text());
        }
        return labels;
    }
};

TEST_F(SongsTest, EmptyLibraryNoMatchAndTheSlideList) {
    show(new SongsTab(services));
    EXPECT_EQ(find<QLabel>("songs-empty")->text(),
              "No songs yet — add hymns from the hymnal, import your lyric files, or write one.");
    // The song goes in without an id and is read back from the library, because the row names
    // below are built from the id it has there.
    Song song = twoSlideSong();
    song.id.clear();
    songs.addAll({song});
    pump();
    const SongPtr added = songs.songs().first();
    // The label "songs-empty" serves two cases, no songs at all and no hit for the search.
    // Clearing the field brings the row back for the next check.
    QTest::keyClicks(find<QLineEdit>("songs-search"), "zzz");
    pump();
    EXPECT_EQ(find<QLabel>("songs-empty")->text(), "No match.");
    find<QLineEdit>("songs-search")->clear();
    pump();
    EXPECT_EQ(find<QLabel>("song-sub-" + added->id)->text(), "2 sections");

    // A click on the row puts the song on the controller and swaps the list for its slides. With
    // two slides, "1 / 2" has no previous one and "2 / 2" no next one, so one arrow is off at each
    // end.
    click("song-" + added->id);
    EXPECT_EQ(controller->kind(), PresenterContentKind::song);
    EXPECT_TRUE(has("song-verses"));
    EXPECT_EQ(find<QLabel>("song-position")->text(), "Verse 1 \u00B7 1 / 2");
    EXPECT_FALSE(find<QToolButton>("song-prev")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("song-next")->isEnabled());
    saveShot("songs-slides");
    click("song-slide-1");
    EXPECT_EQ(controller->slideIndex(), 1);
    EXPECT_EQ(find<QLabel>("song-position")->text(), "Chorus \u00B7 2 / 2");
    EXPECT_FALSE(find<QToolButton>("song-next")->isEnabled());

    // Both ways out of the slides are tried, the end of the broadcast and the back button, so the
    // song is opened again in between.
    controller->endBroadcast();
    pump();
    EXPECT_FALSE(has("song-verses")) << "nothing held: the list again";
    click("song-" + added->id);
    click("song-back");
    EXPECT_FALSE(has("song-verses"));
}

// The editor works on the same song object the test holds, so `song` shows each change without
// being fetched again. A created song starts with Verse 1 and a Chorus, both already in the
// arrangement.
TEST_F(SongsTest, SongEditorArrangementSectionsAndDelete) {
    const SongPtr song = songs.create();
    auto* editor = show(new SongEditorScreen(services, song));
    EXPECT_EQ(cards(editor), 2);
    EXPECT_EQ(chips(editor), QStringList({"1. Verse 1", "2. Chorus"}));
    EXPECT_EQ(find<QLabel>("editor-steps")->text(), "2 steps");
    saveShot("song-editor");
    // Ids are copied now because the positions in `sections` shift, and the chorus is gone after
    // the removal.
    const QString verseId = song->sections.at(0).id;
    const QString chorusId = song->sections.at(1).id;

    // Cards stay with their sections.
    auto* verseLyrics = find<QPlainTextEdit>("section-lyrics-" + verseId);
    // Typed text is gathered before it is written. Removing another section straight afterwards,
    // with no flush in between, shows that the pending text survives the change to the cards.
    verseLyrics->setFocus();
    QTest::keyClicks(verseLyrics, "Line one");
    click("section-remove-" + chorusId);
    EXPECT_EQ(cards(editor), 1);
    EXPECT_EQ(chips(editor), QStringList({"1. Verse 1"}));
    EXPECT_EQ(find<QLabel>("editor-steps")->text(), "1 steps");
    EXPECT_EQ(find<QPlainTextEdit>("section-lyrics-" + verseId)->toPlainText(), "Line one");
    EXPECT_EQ(songs.songs().first()->sections.first().text, "Line one") << "typed lyrics are written before the removal";

    // One verse is left, so the new section becomes Verse 2. It exists in `sections` at once, but
    // the arrangement stays at one step until it is arranged. Two clicks add two steps, as a
    // section may be sung more than once.
    click("editor-add-section");
    ASSERT_EQ(song->sections.size(), 2);
    const QString addedId = song->sections.at(1).id;
    EXPECT_EQ(find<QLineEdit>("section-number-" + addedId)->text(), "2");
    EXPECT_EQ(song->arrangement.size(), 1) << "a new section is not sung until added";
    click("section-arrange-" + addedId);
    click("section-arrange-" + addedId);
    EXPECT_EQ(chips(editor), QStringList({"1. Verse 1", "2. Verse 2", "3. Verse 2"}));

    // "#": cleared or not a number leaves no number.
    auto* number = find<QLineEdit>("section-number-" + addedId);
    // The field holds only "2", so one backspace empties it. `flushEdits` writes at once instead
    // of waiting for the clock. In "2. Verse" the leading 2 is the step in the arrangement, not
    // the verse number.
    number->setFocus();
    QTest::keyClick(number, Qt::Key_Backspace);
    editor->flushEdits();
    pump();
    EXPECT_EQ(chips(editor), QStringList({"1. Verse 1", "2. Verse", "3. Verse"}));
    QTest::keyClicks(number, "x");
    editor->flushEdits();
    EXPECT_FALSE(song->sections.at(1).number.has_value());
    // Puts the number back so that the type change below can show it carried over, as "Chorus 2".
    number->clear();
    QTest::keyClicks(number, "2");
    editor->flushEdits();
    pump();

    // A type change renames every chip of that section.
    auto* type = find<QComboBox>("section-type-" + addedId);
    const int chorus = type->findData(int(SongSectionType::chorus));
    // Setting the index in code does not emit `activated`, which Qt sends only for a choice by the
    // user, so the test emits it by hand.
    type->setCurrentIndex(chorus);
    emit type->activated(chorus);
    pump();
    EXPECT_EQ(chips(editor), QStringList({"1. Verse 1", "2. Chorus 2", "3. Chorus 2"}));
    // Removal goes by position, not by section: of the two equal chips at indexes 1 and 2 only one
    // goes, and the section keeps its other step.
    click("arrangement-remove-1");
    EXPECT_EQ(chips(editor), QStringList({"1. Verse 1", "2. Chorus 2"}));

    // Deleting asks; "Cancel" keeps song and page.
    QString asked;
    // Replaces the question with a fixed answer, so no modal dialog blocks the test, and keeps the
    // title for the check below.
    editor->setConfirm([&asked](QWidget*, const QString& title) {
        asked = title;
        return false;
    });
    click("song-delete");
    EXPECT_EQ(asked, "Delete \"New song\"?");
    EXPECT_EQ(songs.songs().size(), 1);
    editor->setConfirm([](QWidget*, const QString&) { return true; });
    click("song-delete");
    EXPECT_TRUE(songs.songs().isEmpty());
}

// The clock moves only when the test advances it, so all 18 characters are typed at the same
// instant: the first is written at once and the other 17 wait for the next write, due within 300
// ms.
TEST_F(SongsTest, TitleTypingIsWrittenAFewTimesASecondAndKeptOnClose) {
    const SongPtr song = songs.create();
    auto* editor = show(new SongEditorScreen(services, song));
    int writes = 0;
    QObject::connect(&songs, &SongLibrary::changed, [&writes] { ++writes; });
    auto* title = find<QLineEdit>("editor-title");
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, "Morning has broken");
    EXPECT_EQ(writes, 1) << "the first keystroke is written, the rest gathered";
    f.clock.advance(300);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(song->title, "Morning has broken");
    QTest::keyClicks(title, "!");
    QTest::keyClicks(title, "!");
    Q_UNUSED(editor);
    // Destroys the editor along with its window, so `editor` and `title` dangle from here on. The
    // song is held by `song` and the library, and must have received the gathered text by then.
    window.reset();  // the page closes with an edit still gathered
    EXPECT_EQ(song->title, "Morning has broken!!");
}

TEST_F(SongsTest, LyricImportNamesFilesItCouldNotRead) {
    show(new SongsTab(services));
    const QString good = writeFile("Amazing Grace.chordpro", "Amazing grace how sweet\nthe sound that saved\n");
    // The bytes are not valid UTF-8. The length is given because the array holds a zero byte, at
    // which a plain C string would end.
    const QString bad = writeFile("bad.txt", QByteArray("\xff\xfe\x41\x00\xc3", 5));
    // This path is never created, so it stands for a file that vanished after it was chosen.
    const QString gone = f.dir.filePath("missing.cho");
    answerDialog({good, bad, gone});
    click("songs-import");
    EXPECT_EQ(lastRequest.title, "Choose lyric files");
    EXPECT_TRUE(lastRequest.several);
    ASSERT_EQ(songs.songs().size(), 1);
    // The lyrics carry no title line, so the title comes from the file name without its extension.
    EXPECT_EQ(songs.songs().first()->title, "Amazing Grace");
    EXPECT_EQ(notices->text(), "Imported 1 song \u00B7 2 could not be read: bad.txt, missing.cho");

    // The same file again: its title is already in the library, so nothing is added, and that is
    // information rather than an error.
    answerDialog({good});
    click("songs-import");
    EXPECT_EQ(notices->text(), "Nothing new — those titles are already in your songs.");
    EXPECT_FALSE(notices->isError());

    answerDialog({bad});
    click("songs-import");
    EXPECT_EQ(notices->text(), "Could not read those files as UTF-8 text: bad.txt");
    EXPECT_TRUE(notices->isError()) << "not the \"already there\" message";
}

TEST_F(SongsTest, HymnPickerSaysWhenTheHymnalCannotBeReadThenAdds) {
    // The hymnal is kept for the process once read: this test reads it first, from its own files.
    QTemporaryDir hymnRoot;
    // The folder is still empty, so the first read of the hymnal must fail.
    app_assets::setRoot(hymnRoot.path());
    // An empty page is enough: `show` makes the window and the notice host, and the picker becomes
    // a child of that window so that `find` and `has` reach it.
    show(new QWidget);
    auto* picker = new HymnPicker(songs, window.get());
    picker->show();
    // The result arrives through the event loop. The bounded loop lets a picker stuck on loading
    // fail the next assertion instead of hanging the test.
    for (int i = 0; i < 50 && !has("hymns-error"); ++i) pump();
    ASSERT_TRUE(has("hymns-error")) << "no endless spinner";
    EXPECT_TRUE(find<QLabel>("hymns-error")->text().startsWith("The hymnal could not be read."));

    QList<Song> hymns;
    for (const char* title : {"Abide With Me", "Be Thou My Vision", "Crown Him"}) {
        Song hymn;
        // The id is the first three letters in lower case, "Abide With Me" giving "abi", which is
        // why the row is later called "hymn-abi".
        hymn.id = QString::fromLatin1(title).left(3).toLower();
        hymn.title = QString::fromLatin1(title);
        hymn.author = "Trad.";
        hymn.sections = {{hymn.id + "1", SongSectionType::verse, 1, "words"}, {hymn.id + "c", SongSectionType::chorus, {}, "more"}};
        hymn.arrangement = {hymn.id + "1", hymn.id + "c"};
        hymns.append(hymn);
    }
    ASSERT_TRUE(QDir(hymnRoot.path()).mkpath("assets/hymns"));
    QFile file(hymnRoot.filePath("assets/hymns/hymns.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Song::encodeList(hymns).toUtf8());
    // Closed before the retry so that the whole list is on disk when the picker reads it.
    file.close();
    click("hymns-retry");
    for (int i = 0; i < 50 && !picker->loaded(); ++i) pump();
    ASSERT_TRUE(picker->loaded());
    EXPECT_TRUE(find<QLabel>("hymns-note")->text().startsWith("3 public-domain hymns"));
    EXPECT_EQ(find<QPushButton>("hymns-add-all")->text(), "Add all (3)");

    click("hymn-abi");
    EXPECT_TRUE(songs.hasTitle("Abide With Me"));
    ASSERT_TRUE(notices->showing());
    EXPECT_EQ(notices->text(), "Added \"Abide With Me\"");
    // Steps to one millisecond before the end and then onto it, which pins the notice's length
    // exactly.
    f.clock.advance(HymnPicker::kAddedNoticeMs - 1);
    EXPECT_TRUE(notices->showing());
    f.clock.advance(1);
    EXPECT_FALSE(notices->showing()) << "a one-second notice";
    EXPECT_EQ(find<QPushButton>("hymns-add-all")->text(), "Add all (2)");
    if (qEnvironmentVariableIsSet("FENNIX_PRESENTER_SHOTS"))
        picker->grab().save(qEnvironmentVariable("FENNIX_PRESENTER_SHOTS") + "/hymnal.png");
    click("hymn-abi");
    EXPECT_EQ(songs.songs().size(), 1) << "a hymn the library has does nothing";

    // The search hides "Crown Him", yet "Add all" takes both hymns still missing: 1 + 2 = 3.
    QTest::keyClicks(find<QLineEdit>("hymns-search"), "vision");
    pump();
    EXPECT_FALSE(has("hymn-cro"));
    click("hymns-add-all");
    EXPECT_EQ(songs.songs().size(), 3) << "every hymn, whatever the search";
    EXPECT_EQ(find<QPushButton>("hymns-add-all")->text(), "All added");
    EXPECT_FALSE(find<QPushButton>("hymns-add-all")->isEnabled());
    // `hymnRoot` deletes its folder when the test ends, so the asset root goes back to the
    // fixture's folder.
    app_assets::setRoot(assets.path());
}

}  // namespace
