#include "services/account/upload_fingerprint.h"

#include <gtest/gtest.h>

struct FingerprintCase {
    QString text;
    const char* expected;
};

class UploadFingerprintTest : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P(UploadFingerprintTest, HashesUtf16CodeUnits) {
    EXPECT_EQ(uploadFingerprint(GetParam().text), QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, UploadFingerprintTest,
    ::testing::Values(
        FingerprintCase{QStringLiteral("abc"), "1a47e90baeec8dc9aeec8dc91a47e90b"},
        FingerprintCase{QString(), "811c9dc50100019301000193811c9dc5"},
        // One code unit U+00E9; hashing its two UTF-8 bytes would give 1e9de8c198c0c06f...
        FingerprintCase{QString(QChar(0x00E9)), "6c0b6c44c2d253bcc2d253bc6c0b6c44"},
        // Non-ASCII name with an en dash, a diaeresis and a character outside the BMP (two units).
        FingerprintCase{QStringLiteral("Culte du dimanche \u2013 No\u00EBl \U0001F600.mp4|1048576|1700000000123"),
                        "b3ea6d28b597a6fab597a6fab3ea6d28"}));

TEST(UploadFingerprintSource, JoinsNameSizeAndTime) {
    EXPECT_EQ(uploadFingerprintSource(QStringLiteral("a b.mp4"), 20971520, 1700000000123),
              QStringLiteral("a b.mp4|20971520|1700000000123"));
}
