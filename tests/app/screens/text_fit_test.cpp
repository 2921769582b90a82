// Every label, chip, tab, drop-down entry and field hint of every gallery screen shows its whole
// text, in both themes and both languages, at the size the gallery shows it and in a 1152 × 648
// window: a text wider or taller than its widget, under a tab bar's scroll buttons, cut off by an
// edge no scrolling brings into view, or cut with "…" where the screen does not mean to cut it,
// fails; so does a text field whose frame is cut or covered. CTest runs the program once with Space
// Grotesk, in a shuffled order, and once with the fallback font, the walk first.
#include "tests/app/screens/gallery_steps.h"
#include "tests/app/screens/gallery_walk.h"
#include "tests/app/screens/text_fit.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/standing_notice.h"
#include "ui/text/app_locale.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

QString describe(const CutText& c) {
    return QStringLiteral("%1 \"%2\" (whole: \"%3\") %4: painted %5 px wide, %6 px high in %7 × %8")
        .arg(c.widget, c.text.left(40), c.whole.left(40), c.why)
        .arg(c.painted.width())
        .arg(c.painted.height())
        .arg(c.room.width())
        .arg(c.room.height());
}

// Shows `page` at `size` and finds the texts it cuts.
QList<CutText> cutsShownAt(QWidget& page, QSize size) {
    page.resize(size);
    page.show();
    settle(30);
    return findCutTexts(&page);
}

// The first cut, described for a failure's message.
std::string firstCut(const QList<CutText>& cuts) {
    return cuts.isEmpty() ? std::string() : ": " + describe(cuts[0]).toStdString();
}

// Defined first, so that a run in the written order (the fallback font's CTest entry) walks the
// gallery before the check's own cases, which must still measure in their own look after it.
TEST(TextFitGallery, EveryGalleryTextShowsWholeInBothLanguagesAndWindowSizes) {
    QStringList failures;
    int pages = 0;
    walkGallery({{QSize(1152, 648)}, [&](QWidget* page, const QString& where) {
                     ++pages;
                     for (const CutText& c : findCutTexts(page) + findCutFields(page))
                         failures.append(where + QStringLiteral(": ") + describe(c));
                 }});
    // Space Grotesk, or DejaVu Sans where it is not installed (FENNIX_FONTS_DIR names an empty folder).
    std::printf("%d pages checked in %s\n", pages, qPrintable(QFontInfo(QApplication::font()).family()));
    EXPECT_GT(pages, 0);
    failures.removeDuplicates();
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " texts cut:\n" << failures.join(QLatin1Char('\n')).toStdString();
}

// The check's own cases show Qt's widgets in Qt's own look: the Fusion style and its palette, no
// style sheet, English, and the interface font main() set. The gallery walk leaves the studio's
// style, theme and language on the application, so each case sets the look it measures in.
class TextFit : public testing::Test {
protected:
    void SetUp() override {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
        AppLocale::instance().set(QStringLiteral("en"));
    }
};

// A button that paints its text cut to its width, as a card with a short label might.
class EllipsisButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
    }
};

// The check itself, on one widget of a small page each.
TEST_F(TextFit, FlagsTextsCutWithoutAnEllipsisMeantForThem) {
    const struct { const char* name; int kind; bool cut; } cases[] = {
        // 0: a button squeezed under its text, 1: a button with room
        {"squeezed chip", 0, true},
        {"chip with room", 1, false},
        // 2: three lines of wrapped text in a label two lines high, 3: the same with room
        {"wrapped text held to two lines", 2, true},
        {"wrapped text with room", 3, false},
        // 4: a label cut with "…" that is not meant to be, 5: one that is
        {"label painted cut short", 4, true},
        {"label meant to be cut short", 5, false},
        // 6: a text that ends in "…" of itself
        {"text ending in an ellipsis", 6, false},
    };
    const QString longText = QStringLiteral("The Lord is my shepherd; I shall not want. He maketh me to lie down in green pastures.");
    for (const auto& c : cases) {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* row = new QHBoxLayout;
        column->addLayout(row);
        QWidget* sample = nullptr;
        switch (c.kind) {
            case 0:
            case 1: {
                auto* chip = new QPushButton(QStringLiteral("Custom RTMP"), &page);
                if (c.kind == 0) chip->setFixedWidth(40);
                sample = chip;
                break;
            }
            case 2:
            case 3: {
                auto* label = new QLabel(longText, &page);
                label->setWordWrap(true);
                label->setFixedWidth(140);
                if (c.kind == 2) label->setFixedHeight(label->fontMetrics().lineSpacing() * 2 + 2);
                sample = label;
                break;
            }
            case 4:
            case 5:
            case 6: {
                auto* button = new EllipsisButton(c.kind == 6 ? QStringLiteral("Loading…") : longText, &page);
                button->setFixedWidth(c.kind == 6 ? 200 : 120);
                if (c.kind == 5) button->setProperty(ui::kCutsWithEllipsis, true);
                sample = button;
                break;
            }
        }
        row->addWidget(sample);
        row->addStretch(1);
        column->addStretch(1);
        const QList<CutText> cuts = cutsShownAt(page, QSize(400, 300));
        EXPECT_EQ(!cuts.isEmpty(), c.cut) << c.name << firstCut(cuts);
    }
}

// The places a text is cut that a widget's own box does not show: a tab under the bar's scroll
// buttons, a drop-down list's entry wider than its field, a field's hint past its field's edges,
// a line cut off by the page's edge.
TEST_F(TextFit, FlagsTabsEntriesHintsAndLinesCutOutsideTheirWidgetsBox) {
    enum Kind { squeezedTabs, roomyTabs, elidingTabs, narrowList, listWithRoom, narrowHintBox, hintBoxWithRoom, narrowHintLine,
                hintLineWithRoom, lineBelowPage, rowsOfAScrolledList, rowsUnderANotice };
    const struct { const char* name; Kind kind; bool cut; } cases[] = {
        {"tabs behind scroll buttons", squeezedTabs, true},
        {"tabs with room", roomyTabs, false},
        {"tabs a bar cuts with an ellipsis", elidingTabs, false},
        {"entry wider than its list", narrowList, true},
        {"entry in a list with room", listWithRoom, false},
        {"hint wrapped past its text box", narrowHintBox, true},
        {"hint in a text box with room", hintBoxWithRoom, false},
        {"hint cut short in its field", narrowHintLine, true},
        {"hint in a field with room", hintLineWithRoom, false},
        {"line pushed below the page", lineBelowPage, true},
        {"rows below the fold of a scrolled list", rowsOfAScrolledList, false},
        {"a scrolled column under a standing notice", rowsUnderANotice, true},
    };
    const QString hint = QStringLiteral("Each new line scrolls as its own item under this title");
    const QString entry = QStringLiteral("KJV  King James Version  (1611 · the classic)");
    for (const auto& c : cases) {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        switch (c.kind) {
            case squeezedTabs:
            case roomyTabs:
            case elidingTabs: {
                auto* tabs = new QTabBar(&page);
                tabs->setUsesScrollButtons(c.kind != elidingTabs);
                tabs->setElideMode(c.kind == elidingTabs ? Qt::ElideRight : Qt::ElideNone);
                for (const char* label : {"Rédaction", "Choisir le bandeau", "Bandeau défilant"}) tabs->addTab(QString::fromUtf8(label));
                tabs->setFixedWidth(c.kind == roomyTabs ? tabs->sizeHint().width() : 260);
                column->addWidget(tabs, 0, Qt::AlignLeft);
                break;
            }
            case narrowList:
            case listWithRoom: {
                auto* list = new QComboBox(&page);
                list->addItem(entry);
                list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
                if (c.kind == narrowList) list->setFixedWidth(140);
                column->addWidget(list, 0, Qt::AlignLeft);
                break;
            }
            case narrowHintBox:
            case hintBoxWithRoom: {
                auto* box = new QPlainTextEdit(&page);
                box->setPlaceholderText(hint);
                box->setFixedSize(c.kind == narrowHintBox ? QSize(80, 70) : QSize(380, 90));
                column->addWidget(box, 0, Qt::AlignLeft);
                break;
            }
            case narrowHintLine:
            case hintLineWithRoom: {
                auto* field = new QLineEdit(&page);
                field->setPlaceholderText(hint);
                field->setFixedWidth(c.kind == narrowHintLine ? 120 : field->fontMetrics().horizontalAdvance(hint) + 40);
                column->addWidget(field, 0, Qt::AlignLeft);
                break;
            }
            case lineBelowPage: {
                // A column taller than the page: its last line runs off the page's bottom edge.
                auto* inner = new QWidget(&page);
                auto* lines = new QVBoxLayout(inner);
                lines->setContentsMargins(0, 0, 0, 0);
                for (int i = 0; i < 12; ++i) lines->addWidget(new QLabel(QStringLiteral("Line %1").arg(i + 1), inner));
                inner->setGeometry(0, 0, 400, 12 * 26);
                break;
            }
            case rowsOfAScrolledList:
            case rowsUnderANotice: {
                if (c.kind == rowsUnderANotice) {
                    auto* notice = new StandingNotice(&page);
                    notice->show(QStringLiteral("Your saved scenes could not be read and were reset."));
                    column->addWidget(notice);
                }
                // Rows 20 px high in a view 8½ rows high: the fold cuts a row in half.
                auto* inner = new QWidget;
                auto* lines = new QVBoxLayout(inner);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->setSpacing(0);
                for (int i = 0; i < 40; ++i) {
                    auto* row = new QLabel(QStringLiteral("Row %1").arg(i + 1), inner);
                    row->setFixedHeight(20);
                    lines->addWidget(row);
                }
                auto* area = new QScrollArea(&page);
                area->setFrameShape(QFrame::NoFrame);
                area->setWidget(inner);
                area->setWidgetResizable(true);
                area->setFixedHeight(8 * 20 + 10);
                column->addWidget(area);
                break;
            }
        }
        column->addStretch(1);
        page.resize(400, c.kind == lineBelowPage ? 12 * 26 - 13 : 300);
        page.show();
        settle(30);
        QList<CutText> cuts = findCutTexts(&page);
        if (c.kind == rowsOfAScrolledList || c.kind == rowsUnderANotice) {
            // Cut at the fold, then whole once scrolled to its end.
            auto* area = page.findChild<QScrollArea*>();
            ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            settle(30);
            cuts += findCutTexts(&page);
        }
        EXPECT_EQ(!cuts.isEmpty(), c.cut) << c.name << (cuts.isEmpty() ? std::string() : ": " + describe(cuts[0]).toStdString());
    }
}

// Under a standing notice the page must show whole without scrolling: a title the band pushed
// wholly below the view paints nothing, and is cut all the same. Without the band the operator
// scrolls to it; a slide beside the one shown is not in view by design.
TEST_F(TextFit, FlagsATextAStandingNoticePushedWhollyOutOfView) {
    enum Kind { belowUnderNotice, belowWithoutNotice, besideUnderNotice, inViewUnderNotice };
    const struct { const char* name; Kind kind; bool cut; } cases[] = {
        {"title pushed below the view by the band", belowUnderNotice, true},
        {"title below the fold of a page without a band", belowWithoutNotice, false},
        {"title of the next slide, beside the view", besideUnderNotice, false},
        {"title in view under the band", inViewUnderNotice, false},
    };
    for (const auto& c : cases) {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        if (c.kind != belowWithoutNotice) {
            auto* notice = new StandingNotice(&page);
            notice->show(QStringLiteral("Some saved data could not be read (studio library) and was reset."));
            column->addWidget(notice);
        }
        if (c.kind == besideUnderNotice) {
            // A strip of slides as wide as two views: the next slide's title lies beside the view.
            auto* pager = new QWidget(&page);
            pager->setFixedHeight(200);
            auto* strip = new QWidget(pager);
            strip->setGeometry(0, 0, 800, 200);
            (new QLabel(QStringLiteral("Go live from anywhere"), strip))->setGeometry(20, 20, 300, 24);
            (new QLabel(QStringLiteral("Every source on one screen"), strip))->setGeometry(420, 20, 300, 24);
            column->addWidget(pager);
        } else {
            // A slide as the intro lays it out: a picture, then its title, in a view that scrolls.
            auto* slide = new QWidget;
            auto* rows = new QVBoxLayout(slide);
            auto* picture = new QWidget(slide);
            picture->setFixedHeight(c.kind == inViewUnderNotice ? 40 : 400);
            rows->addWidget(picture);
            rows->addWidget(new QLabel(QStringLiteral("Go live from anywhere"), slide));
            auto* area = new QScrollArea(&page);
            area->setFrameShape(QFrame::NoFrame);
            area->setWidget(slide);
            area->setWidgetResizable(true);
            area->setFixedHeight(200);
            column->addWidget(area);
        }
        column->addStretch(1);
        const QList<CutText> cuts = cutsShownAt(page, QSize(400, 300));
        EXPECT_EQ(!cuts.isEmpty(), c.cut) << c.name << firstCut(cuts);
    }
}

// A field whose frame does not show whole: a box shorter than the field it holds cuts its bottom
// edge off, and a row laid over it covers it. A field with room, one in a list the operator
// scrolls, and a mark drawn over it that the mouse goes through are whole.
TEST_F(TextFit, FlagsFieldsWhoseFrameIsCutOrCovered) {
    enum Kind { squeezedBox, boxWithRoom, overlappedRow, rowBelow, scrolledList, markOver };
    const struct { const char* name; Kind kind; bool cut; } cases[] = {
        {"text box in a row too short for it", squeezedBox, true},
        {"text box in a row with room", boxWithRoom, false},
        {"field under the next row", overlappedRow, true},
        {"field above the next row", rowBelow, false},
        {"field below the fold of a scrolled list", scrolledList, false},
        {"field under a mark the mouse goes through", markOver, false},
    };
    for (const auto& c : cases) {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        switch (c.kind) {
            case squeezedBox:
            case boxWithRoom: {
                // A row whose height was set before its label wrapped to a second line.
                auto* row = new QWidget(&page);
                row->setFixedHeight(c.kind == squeezedBox ? 90 : 140);
                auto* text = new QPlainTextEdit(row);
                text->setGeometry(0, 40, 300, 90);
                column->addWidget(row);
                break;
            }
            case overlappedRow:
            case rowBelow: {
                auto* field = new QLineEdit(&page);
                field->setGeometry(0, 0, 300, 40);
                auto* next = new QLabel(QStringLiteral("Nothing on the ticker."), &page);
                next->setGeometry(0, c.kind == overlappedRow ? 30 : 44, 300, 20);
                break;
            }
            case scrolledList: {
                auto* inner = new QWidget;
                auto* rows = new QVBoxLayout(inner);
                for (int i = 0; i < 20; ++i) rows->addWidget(new QLineEdit(inner));
                auto* area = new QScrollArea(&page);
                area->setWidget(inner);
                area->setWidgetResizable(true);
                area->setFixedHeight(170);
                column->addWidget(area);
                break;
            }
            case markOver: {
                auto* field = new QLineEdit(&page);
                field->setGeometry(10, 10, 280, 40);
                auto* mark = new QWidget(&page);
                mark->setAttribute(Qt::WA_TransparentForMouseEvents);
                mark->setGeometry(6, 6, 288, 48);
                break;
            }
        }
        column->addStretch(1);
        page.resize(400, 300);
        page.show();
        settle(30);
        const QList<CutText> cuts = findCutFields(&page);
        EXPECT_EQ(!cuts.isEmpty(), c.cut) << c.name << firstCut(cuts);
    }
}

}  // namespace
