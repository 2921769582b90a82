// A failed system call is told as what was being done, then the system's description of the
// error: the installer, the secrets file and the PDF pages word their failures so.
#include "services/files/system_error.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(SystemErrorText, IsTheSystemsDescriptionOfTheError) {
    for (int error : {ENOENT, EACCES, ENOSPC, EROFS}) {
        SCOPED_TRACE(error);
        EXPECT_EQ(systemErrorText(error), QString::fromLocal8Bit(std::strerror(error)));
        EXPECT_FALSE(systemErrorText(error).isEmpty());
    }
    EXPECT_NE(systemErrorText(ENOENT), systemErrorText(EACCES));
}

TEST(SystemErrorText, PutsWhatWasBeingDoneFirst) {
    struct Case {
        QString what;
        int error;
    };
    for (const Case& c : {Case{QStringLiteral("could not create /tmp/a"), EACCES},
                          Case{QStringLiteral("could not save \u00E9t\u00E9.bin"), ENOSPC}, Case{QString(), ENOENT}}) {
        SCOPED_TRACE(c.what.toStdString());
        EXPECT_EQ(systemErrorText(c.what, c.error), c.what + QStringLiteral(": ") + systemErrorText(c.error));
    }
}

}  // namespace
