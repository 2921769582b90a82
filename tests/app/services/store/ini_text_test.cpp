// The settings file is written in the very text the settings library writes: each kind of key and
// value comes out byte for byte as QSettings writes it, and a file the library wrote (the files
// on the operators' disks, the copies kept beside them) reads back the same after the store has
// written it again.
#include "services/store/ini_text.h"

#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "support/qt_test_app.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Values = QHash<QString, QVariant>;
using Entry = std::pair<QString, QVariant>;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the settings library writes for these keys, set in this order, into a new file.
QByteArray writtenByTheLibrary(const QString& path, const std::vector<Entry>& entries) {
    QFile::remove(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const Entry& e : entries) settings.setValue(e.first, e.second);
        settings.sync();
        EXPECT_EQ(settings.status(), QSettings::NoError);
    }
    return fileBytes(path);
}

Values readByTheLibrary(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.status(), QSettings::NoError) << path.toStdString();
    Values values;
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class IniTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
    }
    QTemporaryDir dir_;
};

TEST_F(IniTextTest, EachKindOfKeyAndValueIsWrittenAsTheSettingsLibraryWritesIt) {
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 30, 15, 250), Qt::UTC);
    const struct {
        const char* name;
        QString key;
        QVariant value;
    } cases[] = {
        {"plain text", "program", QString("Starting soon")},
        {"empty text", "empty", QString()},
        {"spaces at either end", "padded", QString("  both ends ")},
        {"separators", "sep", QString("a;b,c=d")},
        {"quotes and backslashes", "quoted", QString("say \"hi\" C:\\path")},
        {"control characters", "controls", QString("tab\there\nline\rcr\aa\bb\fc\vd")},
        {"a hex digit after an escape", "hex", QString("x") + QChar(0x01) + "ab" + QChar(0x1f) + "9z"},
        {"a nul character", "nul", QString("a") + QChar(0) + "1b"},
        {"non-ASCII", "utf", QString::fromUtf8("Café Ünïcode 日本語 😀")},
        {"a text starting with @", "at", QString("@home")},
        {"a JSON document", "studio_v1", QString(R"({"scenes":[{"id":"s1","name":"Intro, \"live\""}],"program":"s1"})")},
        {"a whole number", "cw", 1280.0},
        {"a real number", "gain", 2.5},
        {"a negative small real", "tiny", -0.000125},
        {"a large real", "large", 1e21},
        {"an int", "int", 42},
        {"a flag", "flag", true},
        {"a text list", "list", QStringList{"x", "y z", " lead", "a,b", "@at", "q\"q"}},
        {"a text list of one", "one", QStringList{"only"}},
        {"an empty text list", "none", QStringList{}},
        {"a list of mixed values", "mixed", QVariantList{1, QString("a"), 2.5}},
        {"a list of one mixed value", "single", QVariantList{QString("a")}},
        {"bytes", "bytes", QByteArray("\x00\x01\x7f\x80\xff (a)", 12)},
        {"no value", "invalid", QVariant()},
        {"a rectangle", "rect", QRect(1, -2, 30, 40)},
        {"a size", "size", QSize(1920, 1080)},
        {"a point", "point", QPoint(-5, 7)},
        {"a date and time", "when", when},
        {"a map", "map", QVariantMap{{"k", 1}}},
        {"a key in a section", "studio/scene", QString("s")},
        {"a key two sections deep", "a/b/c", QString("deep")},
        {"a key with other characters", QString::fromUtf8("Weird key%é;=/sub key"), QString("v")},
        {"a key beyond Latin-1", QString::fromUtf8("日本/キー"), QString("v")},
        {"a section named General", "General/x", QString("g")},
        {"a section named general in capitals", "GENERAL/y", QString("g")},
        {"a key named General", "General", QString("top")},
        {"a copy kept aside", "studio_v1.bad.20261215T172400Z", QString("{\"sources\"")},
    };
    const QString path = dir_.filePath("case.ini");
    for (const auto& c : cases) {
        const QByteArray expected = writtenByTheLibrary(path, {{c.key, c.value}});
        const QByteArray ours = iniText({{c.key, c.value}});
        EXPECT_TRUE(ours == expected) << c.name << "\nthe library wrote:\n" << expected.toStdString() << "\nthe store wrote:\n" << ours.toStdString();
    }

    // All of them in one file, set in the order the text keeps: [General] first, then the
    // sections by name, keys by name within each.
    std::vector<Entry> all;
    Values values;
    for (const auto& c : cases) values.insert(c.key, c.value);
    for (const auto& c : cases)
        if (!c.key.contains('/')) all.emplace_back(c.key, c.value);
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    std::vector<Entry> inSections;
    for (const auto& c : cases)
        if (c.key.contains('/')) inSections.emplace_back(c.key, c.value);
    std::sort(inSections.begin(), inSections.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    all.insert(all.end(), inSections.begin(), inSections.end());
    const QByteArray whole = writtenByTheLibrary(path, all);
    const QByteArray ours = iniText(values);
    EXPECT_TRUE(ours == whole) << "the library wrote:\n" << whole.toStdString() << "\nthe store wrote:\n" << ours.toStdString();
}

// Files the library wrote, and files it reads but never writes that way (comments, other
// spacing, [General] last, a BOM), read back the same once written from what was read.
TEST_F(IniTextTest, WhatTheLibraryReadsFromAFileItReadsTheSameFromTheTextWrittenAgain) {
    const struct {
        const char* name;
        QByteArray text;
    } files[] = {
        {"hand-made", "\xef\xbb\xbf; a comment\n[studio]\nstudio_v1 = \"{\\\"a\\\":1}\"\nlist=a , b,\"c, d\"\n"
                      "[General]\ncw=1280\nflag=true\nat=@@x\ninvalid=@Invalid()\nbytes=@ByteArray(\\x1ab)\n"
                      "[%General]\nx=1\n[a%20b]\nk\\sub=\\x41\\102\n"},
        {"written by the library", writtenByTheLibrary(dir_.filePath("lib.ini"),
                                                       {{"program", QString("s1")},
                                                        {"list", QStringList{"a", "@b", ""}},
                                                        {"when", QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC)},
                                                        {"studio/v", QString("line\nnext")}})},
    };
    const QString original = dir_.filePath("original.ini");
    const QString again = dir_.filePath("again.ini");
    for (const auto& f : files) {
        writeBytes(original, f.text);
        const Values read = readByTheLibrary(original);
        ASSERT_FALSE(read.isEmpty()) << f.name;
        writeBytes(again, iniText(read));
        EXPECT_EQ(readByTheLibrary(again), read) << f.name << "\n" << iniText(read).toStdString();
    }
}

// A settings file as today's program leaves it (a large studio document, lists, numbers, the
// copies kept aside and their order), changed in one key by the store: every other key reads back
// as it was, and the copies kept aside are still found.
TEST_F(IniTextTest, AnExistingSettingsFileKeepsEveryOtherKeyWhenTheStoreWritesIt) {
    const QString path = dir_.filePath("fennix.ini");
    QString scenes;
    for (int i = 0; i < 200; ++i) scenes += QStringLiteral("{\"id\":\"s%1\",\"name\":\"Scène %1, \\\"take\\\"\"},").arg(i);
    writtenByTheLibrary(path, {{"studio_v1", "{\"scenes\":[" + scenes + "{}]}"},
                               {"studio_v1.bad.20261215T172400Z", QString("{\"sources\"")},
                               {"kept_aside_order", QStringList{"studio_v1.bad.20261215T172400Z"}},
                               {"kept_aside_secure", QStringList{"channels.bad.20261215T172401Z"}},
                               {"playlists", QStringList{"loop-1"}},
                               {"cw", 1280.0},
                               {"reconnect", true},
                               {"lang", QString("fr")},
                               {"history", QString("[]")}});
    // Read from a copy (a copy kept aside, say): the library keeps what it wrote in memory, typed,
    // and would answer from there for the file itself.
    const QString copy = path + ".bad.20261215T172400Z";
    ASSERT_TRUE(QFile::copy(path, copy));
    const Values before = readByTheLibrary(copy);
    PreferenceStore::usePath(path);
    const auto copiesBefore = keptAsideCopies(PreferenceStore::instance(), path);
    PreferenceStore::instance().setString("lang", "en");
    ASSERT_TRUE(PreferenceStore::instance().sync());

    Values expected = before;
    expected.insert("lang", QString("en"));
    EXPECT_EQ(readByTheLibrary(path), expected);
    PreferenceStore::usePath(path);
    const auto copiesAfter = keptAsideCopies(PreferenceStore::instance(), path);
    ASSERT_EQ(copiesAfter.size(), copiesBefore.size());
    for (qsizetype i = 0; i < copiesAfter.size(); ++i) EXPECT_EQ(copiesAfter[i].name, copiesBefore[i].name);
    EXPECT_EQ(copiesAfter.size(), 3);
    EXPECT_EQ(readByTheLibrary(copy), before);
    PreferenceStore::usePath(dir_.filePath("after.ini"));
}

}  // namespace
