/*
 * Checks how a media path and its stored form become a playlist item. The path alone decides the
 * extension, the kind of media and the first title, and an import adds the duration to these. The
 * JSON tests then write an item and read it back, and pin which values fall back to a default and
 * which make the whole read fail. Only the test for existence touches the file system.
 */
#include "services/playout/media_item.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// One path with the extension expected in lower case and the kind of media that follows from it.
// Both flags are false when the path is neither.
struct ExtCase {
    const char* path;
    const char* ext;
    bool video;
    bool image;
};

class MediaItemExtTest : public ::testing::TestWithParam<ExtCase> {};

TEST_P(MediaItemExtTest, ClassifiesByLastExtension) {
    const ExtCase& c = GetParam();
    EXPECT_EQ(MediaItem::ext(c.path), QString::fromUtf8(c.ext));
    EXPECT_EQ(MediaItem::isVideoPath(c.path), c.video);
    EXPECT_EQ(MediaItem::isImagePath(c.path), c.image);
}

// Only the text after the last dot counts, so "a.mp4.bak" is no video. Unlike the title, a name
// that is nothing but an extension, ".png", still counts as an image.
INSTANTIATE_TEST_SUITE_P(
    Paths, MediaItemExtTest,
    ::testing::Values(ExtCase{"C:\\Media\\Summer_Intro.MP4", ".mp4", true, false},
                      ExtCase{"/m/a.mov", ".mov", true, false}, ExtCase{"/m/a.mkv", ".mkv", true, false},
                      ExtCase{"/m/a.m4v", ".m4v", true, false}, ExtCase{"/m/a.WebM", ".webm", true, false},
                      ExtCase{"/m/a.avi", ".avi", true, false}, ExtCase{"/m/a.ts", ".ts", true, false},
                      ExtCase{"/m/a.mts", ".mts", true, false}, ExtCase{"/m/a.wmv", ".wmv", true, false},
                      ExtCase{"/m/a.png", ".png", false, true}, ExtCase{"/m/a.JPG", ".jpg", false, true},
                      ExtCase{"/m/a.jpeg", ".jpeg", false, true}, ExtCase{"/m/a.webp", ".webp", false, true},
                      ExtCase{"/m/a.bmp", ".bmp", false, true}, ExtCase{"/m/a.gif", ".gif", false, true},
                      ExtCase{"/m/notes.txt", ".txt", false, false}, ExtCase{"/m/noext", "", false, false},
                      // The search runs past separators: the dot of the folder counts.
                      ExtCase{"/m/v1.mp4/clip", ".mp4/clip", false, false},
                      ExtCase{"/m/a.mp4.bak", ".bak", false, false}, ExtCase{"/m/.png", ".png", false, true},
                      ExtCase{"", "", false, false}));

struct TitleCase {
    const char* path;
    const char* title;
};

class TitleFromFileTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleFromFileTest, Title) {
    EXPECT_EQ(MediaItem::titleFromFile(GetParam().path), QString::fromUtf8(GetParam().title));
}

// The title is the last path segment without its extension, with underscores turned into spaces
// and the ends trimmed: "_padded_.mp4" gives "padded". Only the last dot cuts, so
// "clip_one.final.mp4" keeps ".final", and a leading dot does not cut at all. The dot in
// "/m.d/file" belongs to the folder and is ignored here, whereas the extension search does run
// past separators.
INSTANTIATE_TEST_SUITE_P(Paths, TitleFromFileTest,
                         ::testing::Values(TitleCase{"C:\\Media\\Summer_Intro.MP4", "Summer Intro"},
                                           TitleCase{"/m/clip_one.final.mp4", "clip one.final"},
                                           TitleCase{"/m/.intro", ".intro"}, TitleCase{"/m/noext", "noext"},
                                           TitleCase{"/m/_padded_.mp4", "padded"},
                                           TitleCase{"mixed/sep\\name_x.png", "name x"},
                                           TitleCase{"/m.d/file", "file"}, TitleCase{"/m/", ""},
                                           TitleCase{"plain.mp4", "plain"}));

// Both slashes separate on every platform, so a path stored on Windows gives the same file name
// elsewhere.
TEST(MediaItemTest, FileNameIsLastSegmentAfterEitherSlash) {
    MediaItem item;
    item.path = "C:\\a/b\\c.mp4";
    EXPECT_EQ(item.fileName(), "c.mp4");
    item.path = "c.mp4";
    EXPECT_EQ(item.fileName(), "c.mp4");
}

TEST(MediaItemTest, ExistsLooksAtTheFileSystemEachTime) {
    QTemporaryDir dir;
    MediaItem item;
    item.path = dir.filePath("a.mp4");
    // The same item is asked before and after the file is made, so an answer remembered from the
    // first call would fail the second check.
    EXPECT_FALSE(item.exists());
    QFile file(item.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(item.exists());
}

TEST(MediaItemTest, ImportedClipAndStill) {
    // A fresh import plays the whole clip: it starts at 0 and has no end point, no hold and no
    // loop.
    const MediaItem clip = MediaItem::imported("/m/My_Clip.mp4", 12.5);
    EXPECT_EQ(clip.title, "My Clip");
    EXPECT_EQ(clip.duration, 12.5);
    EXPECT_FALSE(clip.image);
    EXPECT_EQ(clip.in, 0.0);
    EXPECT_FALSE(clip.out.has_value());
    EXPECT_FALSE(clip.hold.has_value());
    EXPECT_FALSE(clip.loop);

    // A duration of zero is treated as unknown, just like one that is not given.
    EXPECT_FALSE(MediaItem::imported("/m/c.mp4", 0.0).duration.has_value());
    EXPECT_FALSE(MediaItem::imported("/m/c.mp4", std::nullopt).duration.has_value());

    const MediaItem still = MediaItem::imported("/m/pic.png", 3.0);
    EXPECT_TRUE(still.image);
    // A still has no running time of its own, so the 3 seconds passed in are dropped.
    EXPECT_FALSE(still.duration.has_value());
}

// Text that is not a JSON object would come back as an empty object, so a mistyped row would look
// like an item without a path.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(MediaItemTest, JsonRoundTripKeepsEveryField) {
    MediaItem item;
    item.path = "/m/a, b.mp4";
    item.title = "A \"quoted\" title";
    item.duration = 61.5;
    item.image = false;
    item.hold = 4.0;
    item.in = 1.25;
    item.out = 30.0;
    item.loop = true;
    const QJsonObject json = item.toJson();
    // QJsonObject returns its keys sorted, so this list is alphabetical. It also guards against a
    // field being added or dropped unnoticed.
    EXPECT_EQ(json.keys(), (QStringList{"duration", "hold", "image", "in", "loop", "out", "path", "title"}));
    const std::optional<MediaItem> back = MediaItem::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, item.path);
    EXPECT_EQ(back->title, item.title);
    EXPECT_EQ(back->duration, item.duration);
    EXPECT_EQ(back->hold, item.hold);
    EXPECT_EQ(back->in, item.in);
    EXPECT_EQ(back->out, item.out);
    EXPECT_TRUE(back->loop);
    EXPECT_FALSE(back->image);
}

TEST(MediaItemTest, AbsentOptionalsAreWrittenAsNull) {
    MediaItem item;
    item.path = "/m/a.png";
    const QJsonObject json = item.toJson();
    EXPECT_TRUE(json.value("duration").isNull());
    EXPECT_TRUE(json.value("hold").isNull());
    EXPECT_TRUE(json.value("out").isNull());
    // The fallback of -1 tells a written zero from a missing or non-numeric value.
    EXPECT_EQ(json.value("in").toDouble(-1), 0.0);
}

TEST(MediaItemTest, MinimalStoredItemReadsDefaults) {
    // Null is read as absent for the title and the start point, so both take their defaults.
    const std::optional<MediaItem> item = MediaItem::fromJson(parse(R"({"path":"/m/a.mp4","title":null,"in":null})"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "");
    EXPECT_EQ(item->in, 0.0);
    EXPECT_FALSE(item->duration.has_value());
    EXPECT_FALSE(item->image);
    EXPECT_FALSE(item->loop);
}

// The two flags are lenient where other fields are strict: the text "true" and the number 1 read
// as false and do not fail the item.
TEST(MediaItemTest, FlagsAreSetOnlyByBooleanTrue) {
    const std::optional<MediaItem> item =
        MediaItem::fromJson(parse(R"({"path":"/m/a.mp4","image":"true","loop":1,"duration":5})"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->image);
    EXPECT_FALSE(item->loop);
    EXPECT_EQ(item->duration, 5.0);  // a whole number reads as seconds
}

class MediaItemBadJsonTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MediaItemBadJsonTest, WrongTypeFailsTheRead) { EXPECT_FALSE(MediaItem::fromJson(parse(GetParam()))); }

// The path is required, so its absence or null fails as well. For the title and the times only a
// wrong type fails: numbers in quotes, such as "10" and "0", are not converted.
INSTANTIATE_TEST_SUITE_P(Values, MediaItemBadJsonTest,
                         ::testing::Values(R"({"title":"no path"})", R"({"path":null})", R"({"path":5})",
                                           R"({"path":"/a","title":5})", R"({"path":"/a","duration":"10"})",
                                           R"({"path":"/a","hold":true})", R"({"path":"/a","in":"0"})",
                                           R"({"path":"/a","out":[1]})"));

}  // namespace
