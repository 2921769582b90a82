// The gallery walk's waiting steps fail the test, and close what they opened, instead of
// waiting for ever or checking nothing.
#include "tests/app/screens/gallery_steps.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPropertyAnimation>
#include <QWidget>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

TEST(GallerySteps, ChecksAndClosesADialogThatComesUpLate) {
    int checks = 0;
    bool closed = false;
    checkDialog(QStringLiteral("late dialog"),
                [&] {
                    settle(400);  // longer than a first look would wait
                    QDialog dialog;
                    closed = dialog.exec() == QDialog::Rejected;
                },
                [&](QWidget* dialog, const QString& where) {
                    ++checks;
                    EXPECT_TRUE(qobject_cast<QDialog*>(dialog) != nullptr);
                    EXPECT_EQ(where, QStringLiteral("late dialog"));
                });
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(closed);
}

TEST(GallerySteps, FailsWhenTheDialogNeverComesUp) {
    int checks = 0;
    auto check = [&](QWidget*, const QString&) { ++checks; };
    EXPECT_NONFATAL_FAILURE(checkDialog(QStringLiteral("no dialog"), [] {}, check), "no dialog: the dialog did not come up");
    EXPECT_EQ(checks, 0);
}

TEST(GallerySteps, FailsAndClosesWhatIsShownWhenNoModalDialogComesUpInTime) {
    // A dialog shown without being modal, waited for: the walk would hang on it.
    bool returned = false;
    auto open = [&] {
        QDialog dialog;
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        dialog.show();
        loop.exec();
        returned = true;
    };
    EXPECT_NONFATAL_FAILURE(checkDialog(QStringLiteral("modeless"), open, [](QWidget*, const QString&) {}, 300),
                            "modeless: no dialog came up within 300 ms");
    EXPECT_TRUE(returned);
}

TEST(GallerySteps, FailsWhenAPageAnimationDoesNotComeToRest) {
    QWidget page;
    auto* endless = new QPropertyAnimation(&page, "windowOpacity", &page);
    endless->setDuration(60000);
    endless->setStartValue(0.0);
    endless->setEndValue(1.0);
    endless->start();
    EXPECT_NONFATAL_FAILURE(settleAnimations(&page, QStringLiteral("slow page"), 200),
                            "slow page: animations still running after 200 ms");
    endless->stop();

    // A looping animation (a spinner) never rests and is not waited for.
    auto* spinner = new QPropertyAnimation(&page, "windowOpacity", &page);
    spinner->setDuration(1000);
    spinner->setStartValue(0.0);
    spinner->setEndValue(1.0);
    spinner->setLoopCount(-1);
    spinner->start();
    settleAnimations(&page, QStringLiteral("spinner"), 200);
}

}  // namespace
