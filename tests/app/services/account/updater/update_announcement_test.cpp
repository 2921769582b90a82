/*
 * Pins down the text rules behind an update: how an announcement's JSON becomes an
 * UpdateAnnouncement or an error string, how a version becomes a file name, and how notes,
 * versions and progress are worded. The functions tested take and return plain values, so no
 * server, clock or page is needed. Tables pair an input with its expected output, and the rows at
 * and just past a limit show where it lies.
 */
#include "services/account/update_announcement.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateAnnouncementTest, InstallerFileNameKeepsOnlySafeCharacters) {
    // Characters other than ASCII letters, digits, dots, hyphens and underscores are dropped, not
    // replaced: "../../etc/passwd" loses its three slashes and becomes "....etcpasswd". When
    // nothing is left the hyphen goes too, and at most 64 characters are used.
    const std::pair<QString, QString> table[] = {
        {"3.1.0", "FennixProSetup-3.1.0.AppImage"},
        {"", "FennixProSetup.AppImage"},
        {"../../etc/passwd", "FennixProSetup-....etcpasswd.AppImage"},
        {"1.0 beta_2-rc", "FennixProSetup-1.0beta_2-rc.AppImage"},
        {"$(reboot);`id`|x\n", "FennixProSetup-rebootidx.AppImage"},
        {"/", "FennixProSetup.AppImage"},
        {QString::fromUtf8("2.0\u2215\u00e9"), "FennixProSetup-2.0.AppImage"},
        {QString(200, QLatin1Char('9')), "FennixProSetup-" + QString(64, QLatin1Char('9')) + ".AppImage"},
    };
    for (const auto& [version, name] : table) EXPECT_EQ(update_announcement::installerFileName(version), name) << version.toStdString();
}

TEST(UpdateAnnouncementTest, ParseReadsFieldsAndRejectsWrongTypes) {
    // A fractional build is cut, not rounded, so 12.9 reads as 12. A field left out, here the
    // notes, reads as empty.
    const auto good = update_announcement::parse(R"({"available":true,"build":12.9,"url":" https://x/a ","version":"3.1"})");
    ASSERT_TRUE(std::holds_alternative<UpdateAnnouncement>(good));
    const auto& a = std::get<UpdateAnnouncement>(good);
    EXPECT_TRUE(a.available);
    EXPECT_EQ(a.build, 12);
    EXPECT_EQ(a.url, QStringLiteral("https://x/a"));
    EXPECT_EQ(a.version, QStringLiteral("3.1"));
    EXPECT_TRUE(a.notes.isEmpty());

    // Only a JSON true counts as available; the text "true", the number 1 or a missing field still
    // parse, but as no update.
    const QByteArray notAvailable[] = {R"({"available":"true","build":3})", R"({"available":1})", R"({})"};
    for (const QByteArray& body : notAvailable) {
        const auto parsed = update_announcement::parse(body);
        ASSERT_TRUE(std::holds_alternative<UpdateAnnouncement>(parsed)) << body.toStdString();
        EXPECT_FALSE(std::get<UpdateAnnouncement>(parsed).available);
    }
    // A wrong type in these fields is an error and is not converted: the build "9" fails rather
    // than becoming 9.
    const QByteArray broken[] = {"[]", "nope", R"({"build":"9"})", R"({"url":5})", R"({"version":[]})", R"({"notes":{}})"};
    for (const QByteArray& body : broken)
        EXPECT_TRUE(std::holds_alternative<QString>(update_announcement::parse(body))) << body.toStdString();
}

TEST(UpdateAnnouncementTest, ShownNotesAreCutToTheirLinesAndCharacters) {
    const QString ellipsis = QString::fromUtf8("\u2026");
    QStringList thirtyLines;
    for (int i = 1; i <= 30; ++i) thirtyLines << QStringLiteral("line %1").arg(i);
    const QString emoji = QString::fromUtf8("\U0001F600");
    // The limits are 2,000 UTF-16 units and 30 lines; text exactly at one gets no ellipsis. Line
    // breaks before the cut are dropped, so 40 breaks and an "x" show as the ellipsis alone. In
    // the last row the emoji takes units 2,000 and 2,001, so only the 1,999 letters before it
    // stay.
    const std::pair<QString, QString> table[] = {
        {"", ""},
        {"Faster start.\nFixes.", "Faster start.\nFixes."},
        {QString(2000, QLatin1Char('a')), QString(2000, QLatin1Char('a'))},
        {QString(2001, QLatin1Char('a')), QString(2000, QLatin1Char('a')) + ellipsis},
        {thirtyLines.join('\n'), thirtyLines.join('\n')},
        {thirtyLines.join('\n') + "\nline 31\nline 32", thirtyLines.join('\n') + ellipsis},
        {QString(40, QLatin1Char('\n')) + "x", ellipsis},
        // Never half of a character written as two UTF-16 units.
        {QString(1999, QLatin1Char('a')) + emoji + "b", QString(1999, QLatin1Char('a')) + ellipsis},
    };
    for (const auto& [notes, shown] : table)
        EXPECT_EQ(update_announcement::shownNotes(notes), shown) << notes.left(40).toStdString();
}

// Every line break a label draws counts as one, "\r\n" once; the version shows its first line.
TEST(UpdateAnnouncementTest, EveryKindOfLineBreakCountsAndTheVersionKeepsOneLine) {
    const QString ellipsis = QString::fromUtf8("\u2026");
    const auto lines = [](int count, const QString& separator) {
        QStringList out;
        for (int i = 1; i <= count; ++i) out << QStringLiteral("l%1").arg(i);
        return out.join(separator);
    };
    for (const QString& separator : {QStringLiteral("\u2028"), QStringLiteral("\u2029"), QStringLiteral("\u0085"),
                                     QStringLiteral("\r"), QStringLiteral("\r\n"), QStringLiteral("\v"), QStringLiteral("\f")}) {
        const std::string name = separator.toUtf8().toHex().toStdString();
        EXPECT_EQ(update_announcement::shownNotes(lines(30, separator)), lines(30, separator)) << name;
        EXPECT_EQ(update_announcement::shownNotes(lines(31, separator)), lines(30, separator) + ellipsis) << name;
    }
    // The issue's case: 2,000 characters split by U+2028 show as 30 lines.
    QString split;
    while (split.size() < 2000) split += QStringLiteral("ab\u2028");
    // The loop adds three units at a time and stops at 2,001. The line limit is met first, and 30
    // lines have 29 separators between them.
    EXPECT_EQ(update_announcement::shownNotes(split).count(QChar(0x2028)), 29);
    EXPECT_EQ(update_announcement::shownNotes(QString(40, QChar(0x2028)) + "x"), ellipsis);

    // A version is held to 64 units and one line. A cut leaves an ellipsis even when the first
    // line is empty.
    const std::pair<QString, QString> versions[] = {
        {"3.1.0", "3.1.0"},
        {"", ""},
        {QString(64, QLatin1Char('v')), QString(64, QLatin1Char('v'))},
        {QString(900000, QLatin1Char('v')), QString(64, QLatin1Char('v')) + ellipsis},
        {"3.1\u2028beta", "3.1" + ellipsis},
        {"3.1\r\nbeta", "3.1" + ellipsis},
        {QString(2000, QChar(0x2028)), ellipsis},
    };
    for (const auto& [version, shown] : versions)
        EXPECT_EQ(update_announcement::shownVersion(version), shown) << version.left(40).toStdString();
}

TEST(UpdateAnnouncementTest, InstalledBuildAndTexts) {
    // Text that is not wholly a number gives 0, not its leading digits.
    EXPECT_EQ(update_announcement::installedBuild("42"), 42);
    EXPECT_EQ(update_announcement::installedBuild("4x"), 0);
    EXPECT_EQ(update_announcement::installedBuild(""), 0);
    EXPECT_EQ(update_text::title(""), QStringLiteral("A new version"));
    EXPECT_EQ(update_text::title("3.1"), QStringLiteral("Quillon 3.1"));
    EXPECT_EQ(update_text::upToDate("2.0.0", 10), QStringLiteral("You're on the latest version (2.0.0, build 10)."));
    EXPECT_EQ(update_text::progressLine(std::nullopt), QString::fromUtf8("Connecting\u2026"));
    EXPECT_EQ(update_text::progressLine(0.0), QStringLiteral("0 %"));
    EXPECT_EQ(update_text::progressLine(0.425), QStringLiteral("43 %"));
    EXPECT_EQ(update_text::progressLine(1.0), QStringLiteral("100 %"));
}

}  // namespace
