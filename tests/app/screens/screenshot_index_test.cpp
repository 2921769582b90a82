#include "tests/app/screens/screenshot_index.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ScreenshotIndex, ScreensFollowTheGalleryOrderThenTheirNames) {
    QTemporaryDir dir;
    for (const char* file : {"b-dark-en.png", "b-light-fr.png", "a-dark-en.png", "zeta-light-en.png",
                             "root-studio-dark-fr.png", "notes.txt", "stray.png", "x-blue-en.png"})
        touch(dir.filePath(QString::fromLatin1(file)));
    // "missing" has no pictures and is left out; "zeta" and "x-blue-en.png"'s screen are not in
    // the order: found ones come after, by name; a file that is no variant is ignored.
    EXPECT_EQ(screenshots::screensIn(dir.path(), {"root-studio", "b", "missing"}),
              (QStringList{"root-studio", "b", "a", "zeta"}));
}

TEST(ScreenshotIndex, EachRowShowsFourVariantsAndMarksTheMissingOnes) {
    QTemporaryDir dir;
    for (const char* file : {"pairing-dark-en.png", "pairing-dark-fr.png", "pairing-light-en.png", "pairing-light-fr.png",
                             "a&b-dark-en.png"})
        touch(dir.filePath(QString::fromLatin1(file)));
    ASSERT_TRUE(screenshots::writeIndex(dir.path(), {"pairing"}));
    QFile index(dir.filePath("index.html"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(index.readAll());
    EXPECT_EQ(html.count("<tr id="), 2);
    EXPECT_EQ(html.count("<img "), 5);
    EXPECT_TRUE(html.contains(R"(<img src="pairing-light-fr.png")"));
    // Names are escaped in text and in links.
    EXPECT_TRUE(html.contains(R"(<th class="screen">a&amp;b</th>)"));
    EXPECT_TRUE(html.contains(R"(src="a%26b-dark-en.png")"));
    EXPECT_EQ(html.count(R"(<td class="missing">)"), 3);
    // Rows in order: the gallery's first.
    EXPECT_LT(html.indexOf(R"(id="pairing")"), html.indexOf(R"(id="a&amp;b")"));
}

}  // namespace
