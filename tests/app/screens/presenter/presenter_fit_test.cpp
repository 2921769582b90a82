// The presenter panel in the studio's wide layout: in French, at the narrowest wide window and at
// a common laptop width, the panel fits the right-hand column and nothing in that column is cut
// off at its right edge. The column is laid out for Space Grotesk: where it could not be fetched
// the test is skipped (see below).
#include "presenter_screen_fixture.h"
#include "screens/presenter/presenter_panel.h"
#include "screens/presenter/presenter_widgets.h"
#include "screens/studio/studio_screen.h"
#include "services/account/session.h"
#include "ui/text/app_locale.h"
#include "ui/theme/theme.h"

#include <QFontInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The application's theme (its style sheet sets paddings and fonts) for one test, then the
// application as it was.
class ThemeAndLanguage {
public:
    ThemeAndLanguage(const DeckColors& colours, const QString& language)
        : deck_(theme::deck()), palette_(qApp->palette()), sheet_(qApp->styleSheet()) {
        theme::apply(*qApp, colours);
        AppLocale::instance().set(language);
    }
    ~ThemeAndLanguage() {
        AppLocale::instance().set(QStringLiteral("en"));
        theme::apply(*qApp, deck_);
        qApp->setPalette(palette_);
        qApp->setStyleSheet(sheet_);
    }

private:
    DeckColors deck_;
    QPalette palette_;
    QString sheet_;
};

class PresenterFitTest : public PresenterScreenTest {
protected:
    void SetUp() override {
        PresenterScreenTest::SetUp();
        const Channel manual = Channel::makeManual(QStringLiteral("Test server"),
                                                   {QStringLiteral("rtmp://127.0.0.1:1/live"), QStringLiteral("key")});
        ASSERT_TRUE(waitFor(f.session->saveManual(manual)));
        services.session = f.session.get();
        services.playlists = &f.playlists;
        services.history = &f.history;
        services.bumpers = &f.bumpers;
        services.media = &f.media;
        f.settings.update([](AppSettings& s) {
            s.tourSeen = true;
            s.confirmLive = false;
        });
    }
};

TEST_F(PresenterFitTest, ThePanelFitsTheStudiosRightColumnInFrench) {
    // DejaVu Sans, the fallback, runs wider: in French the song tab's "Show as" choices and the
    // bumpers card's headline then ask for more than the column has at 1100 px.
    if (QFontInfo(QApplication::font()).family() != QLatin1String(theme::kFamily))
        GTEST_SKIP() << "needs the interface font " << theme::kFamily
                     << " (scripts/fetch-fonts.sh); the column is laid out for it, and the fallback "
                     << QFontInfo(QApplication::font()).family().toStdString() << " runs wider";
    for (const DeckColors& colours : {DeckColors::dark(), DeckColors::light()}) {
        ThemeAndLanguage look(colours, QStringLiteral("fr"));
        for (const int width : {1280, 1100}) {
            window = std::make_unique<QWidget>();
            auto* column = new QVBoxLayout(window.get());
            column->setContentsMargins(0, 0, 0, 0);
            auto* studio = new studio::StudioScreen(services, window.get());
            column->addWidget(studio);
            window->resize(width, 800);
            window->show();
            pump();
            ASSERT_TRUE(studio->wide()) << width;
            auto* right = find<QScrollArea>(QStringLiteral("studio-right-scroll"));
            auto* panel = find<PresenterPanel>(QStringLiteral("presenter-panel"));
            ASSERT_TRUE(right && panel);
            for (const int tab : {0, 1, 2}) {
                panel->showTab(PresenterPanel::Tab(tab));
                for (const int lowerThirdTab : {0, 1, 2}) {
                    find<QTabBar>(QStringLiteral("lt-tabs"))->setCurrentIndex(lowerThirdTab);
                    pump();
                    const int room = right->viewport()->width();
                    EXPECT_LE(right->widget()->minimumSizeHint().width(), room)
                        << "the column's content is cut at " << width << " px, tab " << tab << "/" << lowerThirdTab;
                    EXPECT_LE(panel->geometry().right(), room) << width << " px, tab " << tab << "/" << lowerThirdTab;
                }
            }
            window.reset();
            pump();
        }
    }
}

// A line cut to the panel's width (a song's title, the logo line) shows its whole text when the
// pointer rests on it; a line that fits shows no tooltip.
TEST(PresenterLines, ACutLineShowsItsWholeTextOnHover) {
    const QString whole = QStringLiteral("Great is thy faithfulness, O God my Father — all three verses and the chorus");
    struct Case {
        int width;
        bool cut;
    } cases[] = {{120, true}, {2000, false}};
    for (const Case& c : cases) {
        QWidget host;
        QLabel* line = presenter_ui::elidedLabel(whole, &host);
        line->setGeometry(0, 0, c.width, 24);
        host.resize(c.width, 24);
        host.show();
        QToolTip::hideText();
        QHelpEvent hover(QEvent::ToolTip, QPoint(10, 10), line->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(line, &hover);
        EXPECT_EQ(QToolTip::isVisible(), c.cut) << c.width;
        EXPECT_EQ(QToolTip::text(), c.cut ? whole : QString()) << c.width;
        QToolTip::hideText();
    }
}

}  // namespace
