// A failing check prints Qt's texts as text (the printers of tests/support/qt_printers.h, which
// every application test program has through its precompiled header), not as byte dumps such as
// "2-byte object <74-00>".
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

TEST(FailureTexts, QtTextsPrintAsQuotedText) {
    const struct {
        const char* what;
        std::string printed;
        std::string expected;
    } cases[] = {
        {"text", ::testing::PrintToString(QStringLiteral("Test server")), "\"Test server\""},
        {"accented text", ::testing::PrintToString(QString::fromUtf8("Vidéo · Démarrer")), "\"Vidéo · Démarrer\""},
        {"quotes and lines", ::testing::PrintToString(QStringLiteral("say \"hi\"\n\tC:\\x")),
         "\"say \\\"hi\\\"\\n\\tC:\\\\x\""},
        {"empty text", ::testing::PrintToString(QStringLiteral("")), "\"\""},
        {"null text", ::testing::PrintToString(QString()), "null QString"},
        {"list", ::testing::PrintToString(QStringList{QStringLiteral("more-history"), QStringLiteral("Paramètres")}),
         "{ \"more-history\", \"Paramètres\" }"},
        {"empty list", ::testing::PrintToString(QStringList()), "{}"},
        {"bytes", ::testing::PrintToString(QByteArray("key=\x01value")), "\"key=\\x01value\""},
        {"null bytes", ::testing::PrintToString(QByteArray()), "null QByteArray"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.printed, c.expected) << c.what;
}

TEST(FailureTexts, AFailingComparisonOfTextsShowsBothTexts) {
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Studio A"), QStringLiteral("Studio B")),
                            "Which is: \"Studio B\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringList{QStringLiteral("take")}, QStringList{QStringLiteral("cut")}),
                            "Which is: { \"take\" }");
}

// A Qt text compared with a C string shows the C string as text, not as its address, on either
// side of the comparison.
TEST(FailureTexts, AFailingComparisonWithACStringShowsItAsText) {
    const char studio[] = "Studio B";
    const char* const pointed = studio;
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Studio A"), studio), "Which is: \"Studio B\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(studio, QStringLiteral("Studio A")), "Which is: \"Studio B\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Studio A"), pointed), "Which is: \"Studio B\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_NE(QStringLiteral("Studio B"), pointed), "vs \"Studio B\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QByteArray("key=a"), pointed), "Which is: \"Studio B\"");
    const char* const none = nullptr;
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Studio A"), none), "Which is: NULL");
}
