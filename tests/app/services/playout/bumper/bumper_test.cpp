/*
 * Checks how a bumper is read from and written to JSON and how the library keeps its list in the
 * preference store. Parsing tests pass literal JSON through read(). Library tests point the one
 * shared PreferenceStore at an ini file in the test's own folder, call load() before changing
 * anything, and then compare the change count, the list in memory and the stored text. The path
 * has to be set before a library is used, because the store is a single instance that outlives
 * each test.
 */
#include "services/playout/bumper_library.h"

#include "services/store/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include "app/services/change_counter.h"
#include "support/preference_folder.h"
#include "support/kept_aside.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object here, which reads as a bumper made of defaults; a
// typo in a test's literal therefore shows up as unexpected defaults and not as a parse error.
std::optional<Bumper> read(const char* json) { return Bumper::fromJson(QJsonDocument::fromJson(json).object()); }

TEST(BumperTest, OnlyIdAndNameReadsEveryDefault) {
    const std::optional<Bumper> b = read(R"({"id":"x1","name":"Station"})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, "x1");
    EXPECT_EQ(b->name, "Station");
    EXPECT_TRUE(b->clips.isEmpty());
    EXPECT_EQ(b->intervalMinutes, 15);
    EXPECT_EQ(b->mode, BumperPlayMode::random);
    EXPECT_TRUE(b->enabled);
    EXPECT_TRUE(b->onlyWhenLive);
}

// Null counts the same as missing: the id becomes empty, the name "Ident" and the interval 15,
// while the bumper itself is still accepted.
TEST(BumperTest, MissingOrNullIdAndNameHaveTheirOwnDefaults) {
    const std::optional<Bumper> b = read(R"({"id":null,"clips":null,"interval":null,"mode":null})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, "");
    EXPECT_EQ(b->name, "Ident");
    EXPECT_EQ(b->intervalMinutes, 15);
}

struct FieldCase {
    const char* json;
    int interval;
    BumperPlayMode mode;
    bool enabled;
    bool onlyWhenLive;
};

class BumperFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(BumperFieldTest, Reads) {
    const std::optional<Bumper> b = read(GetParam().json);
    ASSERT_TRUE(b) << GetParam().json;
    EXPECT_EQ(b->intervalMinutes, GetParam().interval);
    EXPECT_EQ(b->mode, GetParam().mode);
    EXPECT_EQ(b->enabled, GetParam().enabled);
    EXPECT_EQ(b->onlyWhenLive, GetParam().onlyWhenLive);
}

// Fractions are cut off, so 7.9 gives 7, and 1e300 is held at 2147483647, the largest 32-bit int.
// An unknown mode or one of the wrong type falls back to random, and a flag that is null or not a
// boolean reads as true.
INSTANTIATE_TEST_SUITE_P(
    Table, BumperFieldTest,
    ::testing::Values(FieldCase{R"({"interval":7.9})", 7, BumperPlayMode::random, true, true},
                      FieldCase{R"({"mode":"sometimes"})", 15, BumperPlayMode::random, true, true},
                      FieldCase{R"({"mode":"all"})", 15, BumperPlayMode::all, true, true},
                      FieldCase{R"({"mode":3})", 15, BumperPlayMode::random, true, true},
                      FieldCase{R"({"enabled":null,"onlyLive":"no"})", 15, BumperPlayMode::random, true, true},
                      FieldCase{R"({"enabled":false,"onlyLive":false})", 15, BumperPlayMode::random, false, false},
                      // an interval below one minute counts as one minute
                      FieldCase{R"({"interval":0})", 1, BumperPlayMode::random, true, true},
                      FieldCase{R"({"interval":0.5})", 1, BumperPlayMode::random, true, true},
                      FieldCase{R"({"interval":-30})", 1, BumperPlayMode::random, true, true},
                      FieldCase{R"({"interval":1e300})", 2147483647, BumperPlayMode::random, true, true}));

class BumperBadJsonTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BumperBadJsonTest, WrongTypeFails) { EXPECT_FALSE(read(GetParam())) << GetParam(); }

// Unlike mode and the two flags, these fields reject the whole bumper when their type is wrong.
// One clip that is not a string is enough, and a number written as the string "15" is not
// converted.
INSTANTIATE_TEST_SUITE_P(Values, BumperBadJsonTest,
                         ::testing::Values(R"({"id":1})", R"({"name":[]})", R"({"clips":"a.mp4"})",
                                           R"({"clips":["a.mp4",2]})", R"({"interval":"15"})"));

TEST(BumperTest, ToJsonUsesStoredKeyNames) {
    // Interval, mode and both flags differ from their defaults, so a field lost on the way out or
    // back would return as 15, random or true and fail below.
    Bumper b("id1", "Hourly", {"/a.mp4", "/b.wav"}, 30, BumperPlayMode::all, false, false);
    const QJsonObject json = b.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. The stored key is onlyLive
    // although the member is onlyWhenLive.
    EXPECT_EQ(json.keys(), (QStringList{"clips", "enabled", "id", "interval", "mode", "name", "onlyLive"}));
    EXPECT_EQ(json.value("interval").toInt(), 30);
    EXPECT_EQ(json.value("mode").toString(), "all");
    EXPECT_FALSE(json.value("onlyLive").toBool(true));
    const std::optional<Bumper> back = Bumper::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->clips, b.clips);
    EXPECT_EQ(back->intervalMinutes, 30);
    EXPECT_EQ(back->mode, BumperPlayMode::all);
    EXPECT_FALSE(back->enabled);
    EXPECT_FALSE(back->onlyWhenLive);
}

class BumperLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        iniPath_ = dir_.filePath("preferences.ini");
        PreferenceStore::usePath(iniPath_);
    }
    PreferenceStore& store() { return PreferenceStore::instance(); }
    // The stored value is dereferenced without a check, so this may be called only once the key
    // has been written.
    QJsonArray saved() { return QJsonDocument::fromJson(store().getString(BumperLibrary::bumpersKey)->toUtf8()).array(); }

    PreferenceFolder dir_;
    QString iniPath_;
};

TEST_F(BumperLibraryTest, MissingKeyGivesNoBumpersAndWritesNothing) {
    BumperLibrary library;
    ChangeCounter spy(&library, &BumperLibrary::changed);
    // The load is already finished when it returns, and it notifies once even though there was
    // nothing to read.
    EXPECT_TRUE(library.load().isFinished());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(library.bumpers().isEmpty());
    EXPECT_FALSE(store().contains(BumperLibrary::bumpersKey));
}

struct LoadCase {
    const char* stored;
    int expectedCount;
    bool expectBackup;
};

class BumperLibraryLoadTest : public BumperLibraryTest, public ::testing::WithParamInterface<LoadCase> {};

// The list keeps whatever could be read. As soon as one part could not, the complete original text
// is also kept aside, so that a later save does not lose it.
TEST_P(BumperLibraryLoadTest, ReadsEveryReadableBumperAndKeepsTheTextAside) {
    store().setString(BumperLibrary::bumpersKey, GetParam().stored);
    BumperLibrary library;
    library.load();
    EXPECT_EQ(library.bumpers().size(), GetParam().expectedCount);
    EXPECT_EQ(keptAsideText(BumperLibrary::bumpersKey),
              GetParam().expectBackup ? std::optional<QString>(GetParam().stored) : std::nullopt);
}

// An empty array is valid and needs no backup, while text that is not JSON or not an array yields
// no bumpers and a backup. In the fifth case "b" is skipped, a and c load, and the whole text is
// kept.
INSTANTIATE_TEST_SUITE_P(Table, BumperLibraryLoadTest,
                         ::testing::Values(LoadCase{R"([{"id":"a"},{"id":"b"}])", 2, false}, LoadCase{"[]", 0, false},
                                           LoadCase{"nonsense", 0, true}, LoadCase{R"({"id":"a"})", 0, true},
                                           LoadCase{R"([{"id":"a"},"b",{"id":"c"}])", 2, true},
                                           LoadCase{R"([{"id":"a"},{"id":"b","clips":[1]}])", 1, true}));

// The name is stored with its surrounding spaces, in memory and on disk alike, and each create()
// saves at once and gives a new id.
TEST_F(BumperLibraryTest, CreateKeepsTheNameAsGivenWithDefaults) {
    BumperLibrary library;
    library.load();
    ChangeCounter spy(&library, &BumperLibrary::changed);
    const BumperPtr b = library.create("  Ident  ");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(b->name, "  Ident  ");
    EXPECT_EQ(b->intervalMinutes, 15);
    EXPECT_EQ(b->mode, BumperPlayMode::random);
    EXPECT_TRUE(b->enabled);
    EXPECT_TRUE(b->onlyWhenLive);
    ASSERT_EQ(saved().size(), 1);
    EXPECT_EQ(saved().at(0).toObject().value("name").toString(), "  Ident  ");
    const BumperPtr second = library.create("Two");
    EXPECT_NE(second->id, b->id);
}

TEST_F(BumperLibraryTest, EditSavesAndNeverLeavesAnIntervalBelowOneMinute) {
    BumperLibrary library;
    library.load();
    const BumperPtr b = library.create("B");
    ChangeCounter spy(&library, &BumperLibrary::changed);
    // The callback may set any value. The interval is raised from 0 to 1 before the save, so
    // memory and store agree, and the three changes together cause one save cycle with a single
    // notification.
    library.edit(b, [](Bumper& x) {
        x.intervalMinutes = 0;
        x.clips = {"/c/one.mp4"};
        x.mode = BumperPlayMode::all;
    });
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(b->intervalMinutes, 1);
    const QJsonObject stored = saved().at(0).toObject();
    EXPECT_EQ(stored.value("interval").toInt(), 1);
    EXPECT_EQ(stored.value("mode").toString(), "all");
    EXPECT_EQ(stored.value("clips").toArray().size(), 1);
}

// Both bumpers carry the same name, so only the identity of the shared pointer can tell which one
// has to go.
TEST_F(BumperLibraryTest, RemoveTakesThatVeryBumper) {
    BumperLibrary library;
    library.load();
    const BumperPtr a = library.create("Same");
    const BumperPtr b = library.create("Same");
    ChangeCounter spy(&library, &BumperLibrary::changed);
    library.remove(std::make_shared<Bumper>(*a));  // an equal copy is not the bumper
    EXPECT_EQ(spy.count(), 0);
    library.remove(a);
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(library.bumpers().size(), 1);
    EXPECT_EQ(library.bumpers().at(0), b);
    EXPECT_EQ(saved().size(), 1);
}

TEST_F(BumperLibraryTest, RoundTripThroughTheFile) {
    {
        BumperLibrary library;
        library.load();
        const BumperPtr b = library.create("Top, of the hour");
        library.edit(b, [](Bumper& x) {
            // The commas and spaces in the name and the first path show that the stored text is
            // not split at them: two clips go in and two come back.
            x.clips = {"/c/a, b.mp4", "/c/jingle.wav"};
            x.intervalMinutes = 60;
            x.onlyWhenLive = false;
        });
    }
    // The store is synced before its path is set again, so the second library has to find
    // everything in the file the first one left.
    store().sync();
    PreferenceStore::usePath(iniPath_);
    BumperLibrary library;
    library.load();
    ASSERT_EQ(library.bumpers().size(), 1);
    const BumperPtr b = library.bumpers().at(0);
    EXPECT_EQ(b->name, "Top, of the hour");
    EXPECT_EQ(b->clips, (QStringList{"/c/a, b.mp4", "/c/jingle.wav"}));
    EXPECT_EQ(b->intervalMinutes, 60);
    EXPECT_FALSE(b->onlyWhenLive);
    EXPECT_TRUE(b->enabled);
}

}  // namespace
