// Every text of every gallery screen reads against what it is drawn on, in both themes and both
// languages: 4.5:1, or 3:1 for bold text of 18 px and more (and for icons).
#include "screens/gallery.h"
#include "tests/app/screens/gallery_world.h"
#include "tests/app/screens/kit_sampler.h"
#include "tests/app/screens/text_contrast.h"
#include "ui/kit/dialogs.h"
#include "ui/text/app_locale.h"
#include "ui/theme/app_style.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString hex(QRgb c) { return QColor::fromRgba(c).name(); }

QString describe(const TextContrast& t) {
    return QStringLiteral("%1 \"%2\" %3 on %4: %5 < %6")
        .arg(t.widget, t.text.left(40), hex(t.foreground), hex(t.background))
        .arg(t.ratio, 0, 'f', 2)
        .arg(t.needed, 0, 'f', 1);
}

class TextContrastFixture : public ::testing::Test {
protected:
    void TearDown() override { theme::apply(*qApp, DeckColors::dark()); }
};

// The measure itself: it finds a faint text on its real background, and lets large bold text
// pass at 3:1.
TEST_F(TextContrastFixture, FlagsOnlyTextsUnderTheirThreshold) {
    theme::apply(*qApp, DeckColors::light());
    const struct { const char* name; const char* colour; int px; bool bold; bool readable; } cases[] = {
        {"accent on white", "#FFBF00", 14, false, false},
        {"ink on white", "#1A1208", 14, false, true},
        {"bold 20 px at 3.3:1", "#16A362", 20, true, true},
        {"regular 20 px at 3.3:1", "#16A362", 20, false, false},
        {"bold 16 px at 3.3:1", "#16A362", 16, true, false},
    };
    for (const auto& c : cases) {
        QWidget page;
        page.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
        page.setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(&page);
        auto* label = new QLabel(QStringLiteral("Lower third"), &page);
        label->setObjectName(QStringLiteral("sample"));
        label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                                 .arg(QLatin1String(c.colour))
                                 .arg(c.px)
                                 .arg(c.bold ? 700 : 400));
        column->addWidget(label);
        page.resize(300, 120);
        page.show();
        settle(30);
        const QList<TextContrast> found = measureTextContrast(&page);
        ASSERT_EQ(found.size(), 1) << c.name;
        EXPECT_EQ(found[0].background, 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(found[0].foreground, QColor(QLatin1String(c.colour)).rgba()) << c.name;
        EXPECT_EQ(found[0].readable(), c.readable) << c.name << ": " << describe(found[0]).toStdString();
    }
}

TEST_F(TextContrastFixture, ATabInTheAccentColourIsMeasuredAsPainted) {
    theme::apply(*qApp, DeckColors::light());
    QWidget page;
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    auto* column = new QVBoxLayout(&page);
    auto* tabs = new QTabBar(&page);
    tabs->addTab(QStringLiteral("Lower third"));
    tabs->addTab(QStringLiteral("Ticker"));
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { color: #1A1208; padding: 8px; background: transparent; border: none; }"
                                       "QTabBar::tab:selected { color: #FFBF00; }"));
    column->addWidget(tabs);
    page.resize(300, 120);
    page.show();
    settle(30);
    const QList<TextContrast> found = measureTextContrast(&page);
    ASSERT_EQ(found.size(), 2);
    EXPECT_FALSE(found[0].readable()) << describe(found[0]).toStdString();
    EXPECT_TRUE(found[1].readable()) << describe(found[1]).toStdString();
}

TEST(TextContrastGallery, EveryGalleryTextReadsInBothThemesAndLanguages) {
    theme::installAppStyle(*qApp);
    auto* world = new GalleryWorld;  // the core ends with the process, as in the gallery
    AppServices& services = world->services();
    QStringList failures;
    int measured = 0;
    for (const char* themeName : {"dark", "light"}) {
        theme::apply(*qApp, QLatin1String(themeName) == QLatin1String("dark") ? DeckColors::dark() : DeckColors::light());
        for (const char* lang : {"en", "fr"}) {
            AppLocale::instance().set(QString::fromLatin1(lang));
            QList<GalleryEntry> entries = galleryScreens();
            entries.append({QStringLiteral("kit"), [](AppServices&) { return makeKitSampler(); }});
            for (const GalleryEntry& entry : entries) {
                QWidget* page = entry.make(services);
                page->setAttribute(Qt::WA_StyledBackground);
                page->resize(entry.size);
                page->show();
                settle(120);
                // As it opens, then with every scrolled area at its end: what lies below the fold
                // is on screen too once the operator scrolls.
                for (bool scrolled : {false, true}) {
                    if (scrolled) {
                        const auto areas = page->findChildren<QAbstractScrollArea*>();
                        if (areas.isEmpty()) break;
                        for (QAbstractScrollArea* area : areas) {
                            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
                        }
                        settle(40);
                    }
                    for (const TextContrast& t : measureTextContrast(page)) {
                        ++measured;
                        if (!t.readable())
                            failures.append(QStringLiteral("%1%2 %3-%4: %5")
                                                .arg(entry.name, scrolled ? QStringLiteral(" (scrolled)") : QString(),
                                                     QLatin1String(themeName), QLatin1String(lang), describe(t)));
                    }
                }
                delete page;
            }
            // The kit's dialogs, as the gallery shows them.
            auto measureDialog = [&](const QString& name) {
                QTimer::singleShot(150, [&, name] {
                    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    if (!dialog) return;
                    for (const TextContrast& t : measureTextContrast(dialog)) {
                        ++measured;
                        if (!t.readable())
                            failures.append(QStringLiteral("%1 %2-%3: %4")
                                                .arg(name, QLatin1String(themeName), QLatin1String(lang), describe(t)));
                    }
                    dialog->reject();
                });
            };
            measureDialog(QStringLiteral("dialog-confirm"));
            ui::confirmDestructive(nullptr, QStringLiteral("End broadcast"), QStringLiteral("End broadcast"),
                                   QStringLiteral("End the current broadcast before switching channels."));
            measureDialog(QStringLiteral("dialog-prompt"));
            ui::promptText(nullptr, QStringLiteral("Main camera"), QStringLiteral("Rename"));
        }
    }
    AppLocale::instance().set(QStringLiteral("en"));
    theme::apply(*qApp, DeckColors::dark());
    std::printf("%d texts measured\n", measured);
    EXPECT_GT(measured, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " texts under their contrast:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
