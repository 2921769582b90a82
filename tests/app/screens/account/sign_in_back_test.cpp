// The sign-in page opened from the channel picker has no back control: Escape and the mouse's
// back button lead back to the picker, which keeps its own back control and ways.
#include "account_fixture.h"
#include "screens/account/channel_picker_screen.h"
#include "screens/account/login_screen.h"
#include "screens/page_links.h"
#include "screens/root/route_pages.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(SignInBack, EscapeAndTheMouseBackButtonLeaveTheSignInPageForThePicker) {
    AccountFixture f;
    MainWindow window(f.services, defaultRoutePages());
    window.resize(1100, 800);
    window.show();
    f.loadAll();
    Navigator* nav = window.navigator();
    pages::openChannelPicker(f.services, window.root());
    auto* picker = qobject_cast<ChannelPickerScreen*>(nav->currentWidget());
    ASSERT_NE(picker, nullptr);

    auto openSignIn = [&]() -> LoginScreen* {
        auto* signIn = picker->findChild<QPushButton*>(QStringLiteral("channel-sign-in"));
        if (!signIn) return nullptr;
        signIn->click();
        return qobject_cast<LoginScreen*>(nav->currentWidget());
    };

    // Escape while typing the login.
    LoginScreen* login = openSignIn();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->findChild<QAbstractButton*>(QStringLiteral("back")), nullptr);  // as the page is drawn
    ASSERT_TRUE(pumpUntil([&] { return login->isVisible(); }));
    login->loginField()->setFocus();
    QTest::keyClicks(login->loginField(), QStringLiteral("sam"));
    QTest::keyClick(login->loginField(), Qt::Key_Escape);
    EXPECT_EQ(nav->currentWidget(), picker);
    EXPECT_EQ(nav->depth(), 2);

    // The mouse's back button anywhere on the page.
    login = openSignIn();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return login->isVisible(); }));
    const QPoint onPage = login->mapTo(&window, QPoint(20, login->height() / 2));
    QTest::mouseClick(window.windowHandle(), Qt::BackButton, {}, onPage);
    EXPECT_EQ(nav->currentWidget(), picker);

    // The picker has its back control: Escape leaves it alone, its own button still goes back.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(nav->currentWidget(), picker);
    const QPoint onPicker = picker->mapTo(&window, QPoint(20, picker->height() / 2));
    QTest::mouseClick(window.windowHandle(), Qt::BackButton, {}, onPicker);
    EXPECT_EQ(nav->currentWidget(), picker);
    picker->findChild<QToolButton*>(QStringLiteral("back"))->click();
    EXPECT_EQ(nav->depth(), 1);
    // The first page is never left.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
}
