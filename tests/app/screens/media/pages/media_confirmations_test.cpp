// What the media pages ask before they destroy something: clearing the broadcast history,
// deleting a bumper, deleting a playlist (the one on air stops the deck). Each answered "Cancel"
// and then the confirming button, through the dialog's own buttons, on a running engine over the
// recording stand-in of the core.
#include "screens/media/bumper_edit_screen.h"
#include "screens/media/history_screen.h"
#include "screens/media/media_screen.h"
#include "support/dialog_answer.h"
#include "tests/app/services/engine/engine_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// Hands the fixture's stores and engine to the pages through AppServices. That struct holds plain
// pointers into the fixture, so the fixture is declared first and outlives it.
class MediaConfirmationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The studio and engine pointers are taken after the start. If it fails, SetUp ends here
        // and GoogleTest does not run the test body.
        ASSERT_TRUE(f.start());
        services.settings = &f.settings;
        services.studio = f.studio.get();
        services.playlists = &f.playlists;
        services.history = &f.history;
        services.engine = f.engine.get();
        services.bumpers = &f.bumpers;
        services.media = &f.media;
        services.clock = &f.clock;
    }

    template <typename T>
    T* find(QWidget* root, const QString& name) {
        // A missing widget is recorded as a failure under its object name, and null is returned.
        T* w = root->findChild<T*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }

    // Opens the playlist chip's sheet and picks "Delete" there.
    void deleteFromSheet(MediaScreen& page, int chip) {
        // A chip's name carries the playlist's position in the library's list, so the number must
        // be taken from the list as the page currently shows it. An ASSERT in this helper ends the
        // helper alone; the calling test goes on.
        auto* button = find<QWidget>(&page, QStringLiteral("playlist-chip-%1").arg(chip));
        ASSERT_TRUE(button);
        // Invoked by name, so neither the chip's class nor a real press held for a time is needed.
        QMetaObject::invokeMethod(button, "longPressed");
        QMenu* sheet = nullptr;
        // Sheets opened earlier may still be children of the page, so the visible one is taken.
        for (QMenu* menu : page.findChildren<QMenu*>(QStringLiteral("playlist-sheet")))
            if (menu->isVisible()) sheet = menu;
        ASSERT_TRUE(sheet) << "no sheet for the chip";
        auto* remove = sheet->findChild<QAction*>(QStringLiteral("playlist-delete"));
        ASSERT_TRUE(remove);
        // Hidden before the action fires, in the order a QMenu follows when an entry is picked.
        sheet->hide();
        // The confirmation comes up inside this call, so the caller must already have its
        // DialogAnswer in place.
        remove->trigger();
    }

    EngineFixture f;
    AppServices services;
};

TEST_F(MediaConfirmationsTest, ClearingTheHistoryHappensOnlyOnClear) {
    f.history.begin(QStringLiteral("Sunday service"), 2500, {}, QStringLiteral("1280x720@30"));
    f.history.begin(QStringLiteral("Evening prayer"), 2500, {}, QStringLiteral("1280x720@30"));
    ASSERT_EQ(f.history.entries().size(), 2);
    HistoryScreen page(services);
    page.show();

    {
        // The block ends this answerer before the next one is made, so the two do not compete for
        // the same dialog.
        DialogAnswer cancel("confirmNo");
        find<QToolButton>(&page, QStringLiteral("history-clear"))->click();
        EXPECT_EQ(cancel.shown(), 1);
        EXPECT_TRUE(cancel.said(QStringLiteral("Clear history?")));
    }
    EXPECT_EQ(f.history.entries().size(), 2) << "cancelled: nothing is lost";

    DialogAnswer clear("confirmYes");
    find<QToolButton>(&page, QStringLiteral("history-clear"))->click();
    EXPECT_EQ(clear.shown(), 1);
    EXPECT_EQ(clear.yesText(), QStringLiteral("Clear"));
    EXPECT_TRUE(f.history.entries().isEmpty());
}

TEST_F(MediaConfirmationsTest, DeletingABumperHappensOnlyOnDelete) {
    const BumperPtr kept = f.bumpers.create(QStringLiteral("Station ident"));
    const BumperPtr gone = f.bumpers.create(QStringLiteral("Top of hour"));
    // Opened on the second bumper, so that deleting the first in the list by mistake would be
    // noticed.
    BumperEditScreen page(services, gone);
    page.show();

    {
        DialogAnswer cancel("confirmNo");
        find<QToolButton>(&page, QStringLiteral("bumper-delete"))->click();
        EXPECT_EQ(cancel.shown(), 1);
    }
    EXPECT_EQ(f.bumpers.bumpers().size(), 2) << "cancelled: the bumper stays";

    DialogAnswer remove("confirmYes");
    find<QToolButton>(&page, QStringLiteral("bumper-delete"))->click();
    EXPECT_EQ(remove.shown(), 1);
    EXPECT_EQ(remove.yesText(), QStringLiteral("Delete"));
    // Has to hold before first() is called, which is not allowed on an empty list.
    ASSERT_EQ(f.bumpers.bumpers().size(), 1);
    EXPECT_EQ(f.bumpers.bumpers().first(), kept) << "that very bumper, not another";
}

TEST_F(MediaConfirmationsTest, DeletingThePlaylistOnAirStopsTheDeckAndAnotherOneDoesNot) {
    const SourcePtr deck = f.sourceNamed(QStringLiteral("Media deck"));
    ASSERT_TRUE(deck) << "the default studio has a media deck";
    auto clip = std::make_shared<MediaItem>(MediaItem::imported(QStringLiteral("/media/service.mp4"), 60.0));
    const PlaylistPtr onAir = f.playlists.active();
    onAir->add({clip});
    const PlaylistPtr other = f.playlists.create(QStringLiteral("Spare"));
    // Selected again after create(), so the playlist with the clip is the active one whatever
    // creating another does.
    f.playlists.select(onAir);
    f.core.mediaStateAnswer = DeckState::playing;
    QFuture<std::optional<QString>> played = f.engine->play(clip);
    ASSERT_TRUE(waitFor(played));
    ASSERT_EQ(played.result(), std::nullopt);
    ASSERT_EQ(f.engine->currentItem(), clip);

    MediaScreen page(services);
    page.resize(1280, 800);
    page.show();
    // Positions are taken before anything is deleted. They stay right through the cancelled
    // attempt and the deletion after it, but not beyond.
    const QList<PlaylistPtr> playlists = f.playlists.playlists();
    const int onAirChip = int(playlists.indexOf(onAir));
    const int otherChip = int(playlists.indexOf(other));
    // Forgets the calls made so far, so the mediaStop counts below cover just the deletions.
    f.core.clearCalls();

    {
        DialogAnswer cancel("confirmNo");
        deleteFromSheet(page, onAirChip);
        EXPECT_EQ(cancel.shown(), 1);
        EXPECT_TRUE(cancel.said(QStringLiteral("Delete \"%1\"?").arg(onAir->name())));
    }
    EXPECT_EQ(f.playlists.playlists().size(), 2);
    EXPECT_EQ(f.engine->currentItem(), clip) << "cancelled: still playing";

    {
        DialogAnswer remove("confirmYes");
        deleteFromSheet(page, otherChip);
        EXPECT_EQ(remove.shown(), 1);
    }
    EXPECT_FALSE(f.playlists.playlists().contains(other));
    EXPECT_EQ(f.engine->currentItem(), clip) << "another playlist went: the deck plays on";
    EXPECT_EQ(f.core.countOf(QStringLiteral("mediaStop")), 0);

    // The page rebuilt its chips; two playlists again, then the one on air.
    const PlaylistPtr spare = f.playlists.create(QStringLiteral("Spare again"));
    f.playlists.select(onAir);
    // Lets the page catch up with the new playlist before one of its chips is looked up by number.
    drainEvents();
    {
        DialogAnswer remove("confirmYes");
        // The position is asked for afresh, because the earlier deletion and the new playlist may
        // have moved it.
        deleteFromSheet(page, int(f.playlists.playlists().indexOf(onAir)));
        EXPECT_EQ(remove.shown(), 1);
    }
    EXPECT_FALSE(f.playlists.playlists().contains(onAir));
    EXPECT_FALSE(f.engine->currentItem()) << "the deck stopped with its playlist";
    // At least one stop is asked for, not exactly one, so a repeated stop does not fail the test.
    EXPECT_GE(f.core.countOf(QStringLiteral("mediaStop")), 1);
    // The remaining playlist takes over as the active one.
    EXPECT_EQ(f.playlists.active(), spare);
}

}  // namespace
