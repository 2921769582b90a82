// The studio cards' decisions, without widgets: scene tiles, the media deck, the quick graphics
// and the bumpers summary.
#include "screens/studio/bumpers_summary.h"
#include "screens/studio/media_deck_model.h"
#include "screens/studio/overlays_quick.h"
#include "screens/studio/scene_strip_model.h"
#include "services/playout/import_result.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/studio_library.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "ui/text/app_locale.h"
#include "support/preference_folder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace studio;

namespace {

// Gives each library test a StudioLibrary of its own over a fresh preference folder and an
// in-memory secure store, with every scene and source removed. The library gets a raw pointer to
// the secure store, so it is declared after it: members are destroyed in reverse order, and the
// library goes first.
class StudioFixture : public ::testing::Test {
protected:
    // The preference path is set before the library is built and loaded, so that loading reads
    // this test's folder and not the one an earlier test left set.
    void SetUp() override {
        qtTestApp();
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        // The backend gets a new State for every test, so a secret written by one test cannot turn
        // up in the next.
        secure = std::make_unique<SecureStore>(
            std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>()));
        lib = std::make_unique<StudioLibrary>(secure.get());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // library that did not load.
        ASSERT_TRUE(waitFor(lib->load()));
        // Start from an empty studio: the seeded defaults are not what these tests are about.
        for (const ScenePtr& s : lib->scenes()) lib->removeScene(s);
        // Sources go after the scenes, so no scene is left with a layer naming a source that has
        // gone. The tests that expect exactly one source in the library count on this.
        for (const SourcePtr& s : lib->sources()) lib->removeSource(s);
    }

    // Declared first and so destroyed last: the folder outlives both stores.
    PreferenceFolder dir;
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<StudioLibrary> lib;
};

// Fills in just the title and the still flag. Each call makes a new object, so two items are never
// the same pointer, which matters where the next item is compared with the current one.
MediaItemPtr item(const QString& title, bool still = false) {
    auto i = std::make_shared<MediaItem>();
    i->title = title;
    i->image = still;
    return i;
}

}  // namespace

// The tile under test is always scene "a"; its role comes from comparing that id with the
// programme and preview ids. On both it is programme, and an absent id matches nothing, so
// programme "b" with no preview gives plain.
TEST(SceneTile, RoleProgrammeWinsOverPreview) {
    const std::optional<QString> none;
    struct Case {
        std::optional<QString> program, preview;
        TileRole want;
    } cases[] = {
        {QStringLiteral("a"), QStringLiteral("a"), TileRole::programme},
        {QStringLiteral("a"), QStringLiteral("b"), TileRole::programme},
        {QStringLiteral("b"), QStringLiteral("a"), TileRole::preview},
        {none, QStringLiteral("a"), TileRole::preview},
        {QStringLiteral("b"), none, TileRole::plain},
        {none, none, TileRole::plain},
    };
    for (const Case& c : cases) EXPECT_EQ(tileRole(QStringLiteral("a"), c.program, c.preview), c.want);
    EXPECT_EQ(tileBadge(TileRole::programme), QStringLiteral("LIVE"));
    EXPECT_EQ(tileBadge(TileRole::preview), QStringLiteral("PREVIEW"));
    EXPECT_TRUE(tileBadge(TileRole::plain).isEmpty());
    // In French the badges read as the monitors' labels do.
    AppLocale::instance().set(QStringLiteral("fr"));
    // The badge text is looked up at each call, so the language set just before applies without
    // rebuilding anything.
    EXPECT_EQ(tileBadge(TileRole::programme), QStringLiteral("DIRECT"));
    EXPECT_EQ(tileBadge(TileRole::preview), QString::fromUtf8("APERÇU"));
    // The locale is one instance for the whole program. Left in French, it would break the tests
    // after this one that compare English texts.
    AppLocale::instance().set(QStringLiteral("en"));
}

// A slot passes through only for the camera, screen and remote camera types, and only while
// running. An image with slot 2 gives no thumbnail even though it runs.
TEST(SceneTile, ThumbnailOnlyForARunningCaptureWithASlot) {
    struct Case {
        SourceType type;
        bool running;
        // Absent means no slot. Zero is a valid slot, as the screen case shows, so the code must
        // test for presence and not for a non-zero value.
        std::optional<int> slot;
        std::optional<int> want;
    } cases[] = {
        {SourceType::camera, true, 3, 3},
        {SourceType::screen, true, 0, 0},
        {SourceType::remoteCamera, true, 7, 7},
        {SourceType::camera, false, 3, std::nullopt},    // stopped: the icon box
        {SourceType::camera, true, std::nullopt, std::nullopt},  // running but not mirrored yet
        {SourceType::image, true, 2, std::nullopt},
        {SourceType::mediaDeck, true, 2, std::nullopt},
        {SourceType::color, true, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        auto source = std::make_shared<SourceDef>(QStringLiteral("s"), QStringLiteral("S"), c.type);
        EXPECT_EQ(thumbnailSlot(source, c.running, c.slot), c.want) << sourceTypeName(c.type).toStdString();
    }
    // A null source is allowed and gives no slot; representativeSource returns null for scenes
    // that no single source stands for, and its result is passed straight in.
    EXPECT_EQ(thumbnailSlot(nullptr, true, 1), std::nullopt);
}

// A source represents a scene only when the scene has exactly one layer and the library still
// holds that layer's source. Two layers, no layer and a lost source all give null.
TEST_F(StudioFixture, RepresentativeSourceIsTheOnlyLayersSource) {
    const SourcePtr cam = lib->addSource(SourceType::camera);
    const SourcePtr pic = lib->addSource(SourceType::image);
    LayerDef camLayer;
    camLayer.source = cam->id;
    LayerDef picLayer;
    picLayer.source = pic->id;
    LayerDef goneLayer;
    // No source has this id, so the lookup fails although the scene has a single layer.
    goneLayer.source = QStringLiteral("gone");
    const ScenePtr one = lib->addScene(QStringLiteral("One"), {camLayer});
    const ScenePtr two = lib->addScene(QStringLiteral("Two"), {camLayer, picLayer});
    const ScenePtr empty = lib->addScene(QStringLiteral("Empty"));
    const ScenePtr gone = lib->addScene(QStringLiteral("Gone"), {goneLayer});

    // This compares pointers: the library must hand back the very object addSource returned, not a
    // copy.
    EXPECT_EQ(representativeSource(*one, *lib), cam);
    EXPECT_EQ(tileIcon(representativeSource(*one, *lib)), QStringLiteral("videocam"));
    EXPECT_EQ(representativeSource(*two, *lib), nullptr);
    EXPECT_EQ(tileIcon(representativeSource(*two, *lib)), QStringLiteral("dashboard"));
    // Two layers never give a thumbnail, even when the first one is a running camera.
    EXPECT_EQ(thumbnailSlot(representativeSource(*two, *lib), true, 4), std::nullopt);
    EXPECT_EQ(representativeSource(*empty, *lib), nullptr);
    EXPECT_EQ(representativeSource(*gone, *lib), nullptr);
}

// Collects the icons in a set, where duplicates collapse. If two types shared an icon, the set
// would be one short of the number of types plus one. A type added to allSourceTypes() is covered
// without a change here.
TEST(SceneTile, EveryTypeHasItsOwnIcon) {
    QSet<QString> icons;
    for (SourceType type : allSourceTypes())
        icons.insert(tileIcon(std::make_shared<SourceDef>(QStringLiteral("s"), QStringLiteral("S"), type)));
    // The extra one is the icon for no single source, which no type may use either.
    icons.insert(tileIcon(nullptr));
    EXPECT_EQ(icons.size(), allSourceTypes().size() + 1);
}

// The proposed number is the argument plus one, so 3 gives "Scene 4". The function gets only a
// number and cannot tell whether a scene already has that name.
TEST(SceneStrip, NewSceneProposesTheNextNumber) {
    EXPECT_EQ(proposedSceneName(0), QStringLiteral("Scene 1"));
    EXPECT_EQ(proposedSceneName(3), QStringLiteral("Scene 4"));
}

// One snapshot is changed step by step, so each check depends on the lines above it. The title is
// the current item's, else the count of items, else the empty text; the subtitle starts from the
// playlist name and gains the item's kind in front and 24/7 behind.
TEST(MediaDeck, HeaderTexts) {
    DeckSnapshot s;
    s.playlistName = QStringLiteral("Main programme");
    EXPECT_EQ(deckHeader(s).title, QStringLiteral("Playlist is empty — add clips and stills"));
    EXPECT_EQ(deckHeader(s).subtitle, QStringLiteral("Add a \"Video file\" source to use the media deck"));
    s.hasDeckSource = true;
    s.playlistItems = 4;
    EXPECT_EQ(deckHeader(s).title, QStringLiteral("4 items ready"));
    EXPECT_EQ(deckHeader(s).subtitle, QStringLiteral("Main programme"));
    s.current = item(QStringLiteral("Intro"), true);
    EXPECT_EQ(deckHeader(s).title, QStringLiteral("Intro"));
    EXPECT_EQ(deckHeader(s).subtitle, QStringLiteral("Still · Main programme"));
    s.current = item(QStringLiteral("Show"));
    s.schedPlayout = true;
    EXPECT_EQ(deckHeader(s).subtitle, QStringLiteral("Clip · Main programme · 24/7"));
    s.hasDeckSource = false;  // the missing source wins over the item
    EXPECT_EQ(deckHeader(s).subtitle, QStringLiteral("Add a \"Video file\" source to use the media deck"));
}

// Previous and next need items in the playlist, play needs a deck source as well, and stop needs a
// current item. With 2 items, a source and nothing current, all but stop are on.
TEST(MediaDeck, TransportEnablement) {
    struct Case {
        int items;
        bool deckSource;
        bool current;
        DeckTransport want;
    } cases[] = {
        {0, true, false, {false, false, false, false, false}},
        {2, false, false, {true, false, true, false, false}},  // no deck source: play off, skipping works
        {2, true, false, {true, true, true, false, false}},
        {2, true, true, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        DeckSnapshot s;
        s.playlistItems = c.items;
        s.hasDeckSource = c.deckSource;
        if (c.current) s.current = item(QStringLiteral("x"));
        const DeckTransport t = deckTransport(s);
        EXPECT_EQ(t.previous, c.want.previous);
        EXPECT_EQ(t.play, c.want.play);
        EXPECT_EQ(t.next, c.want.next);
        EXPECT_EQ(t.stop, c.want.stop);
    }
    // The playing flag follows the deck's state alone: this snapshot has no items, no source and
    // no current item.
    DeckSnapshot playing;
    playing.state = DeckState::playing;
    EXPECT_TRUE(deckTransport(playing).playing);
}

// The slider is worked out afresh from the snapshot at each call, so d keeps its old values until
// deckSlider is called again. Without a current item it is not shown at all.
TEST(MediaDeck, PositionSlider) {
    DeckSnapshot s;
    EXPECT_FALSE(deckSlider(s).shown);
    s.current = item(QStringLiteral("clip"));
    s.position = 75;
    s.duration = 60;
    DeckSlider d = deckSlider(s);
    EXPECT_TRUE(d.shown);
    EXPECT_TRUE(d.enabled);
    EXPECT_DOUBLE_EQ(d.end, 60);
    EXPECT_DOUBLE_EQ(d.value, 60);  // held to the duration
    // Remaining time uses the held position: 60 - 60 gives 0:00, where the raw 75 would have given
    // a negative time.
    EXPECT_EQ(d.remaining, QStringLiteral("-0:00"));
    s.position = 12;
    EXPECT_EQ(deckSlider(s).elapsed, QStringLiteral("0:12"));
    EXPECT_EQ(deckSlider(s).remaining, QStringLiteral("-0:48"));
    // With no known duration the end becomes 1 instead of 0, which keeps the slider's range from
    // being empty, and the position of 12 is dropped to 0.
    s.duration = 0;
    d = deckSlider(s);
    EXPECT_FALSE(d.enabled);
    EXPECT_DOUBLE_EQ(d.end, 1);
    EXPECT_DOUBLE_EQ(d.value, 0);
    s.duration = 30;
    s.current = item(QStringLiteral("still"), true);  // a still: shown but disabled
    d = deckSlider(s);
    EXPECT_TRUE(d.shown);
    EXPECT_FALSE(d.enabled);
}

// The next item is announced only when there is one and it differs from the current one.
TEST(MediaDeck, NextLineAndDucked) {
    DeckSnapshot s;
    s.current = item(QStringLiteral("A"));
    EXPECT_TRUE(nextLine(s).isEmpty());
    s.next = s.current;  // repeat one: the same item is not announced
    EXPECT_TRUE(nextLine(s).isEmpty());
    s.next = item(QStringLiteral("B"));
    EXPECT_EQ(nextLine(s), QStringLiteral("Next: B"));

    // Ducking shows only while the deck plays and only above a small amount: 0.3 counts and 0.05
    // does not.
    s.duck = 0.3;
    EXPECT_FALSE(showsDucked(s));
    s.state = DeckState::playing;
    EXPECT_TRUE(showsDucked(s));
    s.duck = 0.05;
    EXPECT_FALSE(showsDucked(s));
}

// It is an error only when nothing was added and something was rejected. Adding nothing and
// rejecting nothing is a plain notice, and one added item is enough to turn rejections into
// "skipped". The singular "item" is used for exactly 1.
TEST(MediaDeck, ImportNotices) {
    struct Case {
        int added, rejected;
        const char* text;
        bool error;
    } cases[] = {
        {0, 0, "No supported files were added.", false},
        {0, 1, "None of those will play on this device (1 unsupported).", true},
        {0, 2, "None of those will play on this device (2 unsupported).", true},
        {1, 0, "Added 1 item.", false},
        {1, 1, "Added 1 item. 1 skipped — missing or not a video or picture.", false},
        {1, 2, "Added 1 item. 2 skipped — missing or not a video or picture.", false},
        {3, 0, "Added 3 items.", false},
        {3, 1, "Added 3 items. 1 skipped — missing or not a video or picture.", false},
        {3, 2, "Added 3 items. 2 skipped — missing or not a video or picture.", false},
    };
    for (const Case& c : cases) {
        const ImportNotice n = importNotice({c.added, c.rejected, 0});
        EXPECT_EQ(n.text, QString::fromUtf8(c.text)) << c.added << " " << c.rejected;
        EXPECT_EQ(n.error, c.error) << c.added << " " << c.rejected;
    }
}

// The first call creates the strap and later calls reuse it, so pressing show and hide repeatedly
// never piles up sources.
TEST_F(StudioFixture, QuickLowerThirdCreatesAYellowModernStrapAndShowsIt) {
    EXPECT_EQ(quickLowerThirdTexts(*lib).title, QString());
    const SourcePtr s = applyQuickLowerThird(*lib, QStringLiteral(" Ada "), QStringLiteral("Host"), true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, SourceType::lowerThird);
    // Read as 64 bits because the value, 4294950656, does not fit a signed 32-bit integer. The
    // bytes are alpha FF, red FF, green BF and blue 00.
    EXPECT_EQ(s->get<qint64>(QStringLiteral("argb"), 0), 0xFFFFBF00);
    EXPECT_EQ(s->get<QString>(QStringLiteral("style"), {}), QStringLiteral("modern"));
    EXPECT_EQ(s->get<QString>(QStringLiteral("title"), {}), QStringLiteral(" Ada "));  // not trimmed
    EXPECT_TRUE(s->get<bool>(QStringLiteral("visible"), false));
    EXPECT_EQ(quickLowerThirdTexts(*lib).subtitle, QStringLiteral("Host"));

    // Hide writes the texts into the same strap and takes it off air.
    const SourcePtr again = applyQuickLowerThird(*lib, QStringLiteral("Bob"), QString(), false);
    EXPECT_EQ(again, s);
    EXPECT_EQ(lib->sources().size(), 1);
    EXPECT_EQ(s->get<QString>(QStringLiteral("title"), {}), QStringLiteral("Bob"));
    // The fallback is the opposite of what is expected, so a missing key fails the check instead
    // of passing it.
    EXPECT_FALSE(s->get<bool>(QStringLiteral("visible"), true));
}

// Visibility is judged on the text without its outer spaces, while the stored text keeps them: " x
// " is shown and stays " x ".
TEST_F(StudioFixture, QuickTickerShowsOnlyTextWithMoreThanSpaces) {
    struct Case {
        const char* text;
        bool visible;
    } cases[] = {{"Breaking news", true}, {"   ", false}, {"", false}, {" x ", true}};
    for (const Case& c : cases) {
        const SourcePtr s = applyQuickTicker(*lib, QString::fromUtf8(c.text));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->get<QString>(QStringLiteral("text"), {}), QString::fromUtf8(c.text));  // stored as typed
        // The fallback is the opposite of the wanted value, so the check passes only if the key
        // was really written.
        EXPECT_EQ(s->get<bool>(QStringLiteral("visible"), !c.visible), c.visible) << c.text;
    }
    // Four calls, one source: each call after the first rewrote the same ticker.
    ASSERT_EQ(lib->sources().size(), 1);
    EXPECT_EQ(lib->sources().first()->get<int>(QStringLiteral("speed"), 0), 120);
    EXPECT_EQ(quickTickerText(*lib), QStringLiteral(" x "));
}

TEST(Bumpers, SummaryNamesTheEarliestEnabledBumper) {
    // The current time is passed in and fixed, so the waiting times in the texts come out exactly.
    const QDateTime now(QDate(2026, 1, 5), QTime(10, 0));
    auto a = std::make_shared<Bumper>(QStringLiteral("a"), QStringLiteral("Ident A"));
    auto b = std::make_shared<Bumper>(QStringLiteral("b"), QStringLiteral("Ident B"));
    auto off = std::make_shared<Bumper>(QStringLiteral("c"), QStringLiteral("Off"));
    off->enabled = false;
    QHash<QString, QDateTime> due;
    // Captures the table by reference, so the due times changed further down are seen without
    // making the function again. No entry means no due time.
    auto nextDue = [&due](const BumperPtr& x) -> std::optional<QDateTime> {
        if (!due.contains(x->id)) return std::nullopt;
        return due.value(x->id);
    };

    EXPECT_EQ(bumpersSummary({}, nextDue, now).headline, QStringLiteral("No bumpers yet"));
    EXPECT_EQ(bumpersSummary({}, nextDue, now).detail, QStringLiteral("Station idents on a timer, e.g. every 15 minutes"));

    // The disabled bumper is due first, but never counts and is never named.
    due.insert(QStringLiteral("c"), now.addSecs(10));
    due.insert(QStringLiteral("a"), now.addSecs(120));
    due.insert(QStringLiteral("b"), now.addSecs(120));
    BumpersSummary s = bumpersSummary({off, a, b}, nextDue, now);
    EXPECT_EQ(s.headline, QStringLiteral("2 active · 3 total"));
    EXPECT_EQ(s.detail, QStringLiteral("Ident A in 2 min"));  // equal times: library order

    // Replaces b's earlier time. Under a minute the wait is given in seconds, so 45 reads "45s",
    // where 120 read "2 min".
    due.insert(QStringLiteral("b"), now.addSecs(45));
    EXPECT_EQ(bumpersSummary({off, a, b}, nextDue, now).detail, QStringLiteral("Ident B in 45s"));

    // With no due time at all, the detail falls back to the same hint as for an empty list, even
    // though an enabled bumper exists.
    due.clear();
    EXPECT_EQ(bumpersSummary({off, a}, nextDue, now).detail,
              QStringLiteral("Station idents on a timer, e.g. every 15 minutes"));
}

// True when a bumper id is given or the second deck is playing; a paused deck does not count.
TEST(Bumpers, PlayingWhileABumperOrTheJinglePlays) {
    EXPECT_FALSE(bumperPlaying(std::nullopt, DeckState::stopped));
    EXPECT_TRUE(bumperPlaying(QStringLiteral("a"), DeckState::stopped));
    EXPECT_TRUE(bumperPlaying(std::nullopt, DeckState::playing));
    EXPECT_FALSE(bumperPlaying(std::nullopt, DeckState::paused));
}
