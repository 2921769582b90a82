// Every text of every gallery screen reads against what it is drawn on, in both themes and both
// languages: 4.5:1, or 3:1 for bold text of 18 px and more (and for icons, status dots and the
// marks that show a state). Every page is also tabbed through from the keyboard: each Tab stop
// must show a mark that reads at 3:1 against what is around it.
#include "tests/app/screens/focus_marks.h"
#include "tests/app/screens/gallery_steps.h"
#include "tests/app/screens/gallery_walk.h"
#include "tests/app/screens/text_contrast.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace {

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
    // Painted in the tab bar's own order: the selected tab last.
    for (const TextContrast& t : found)
        EXPECT_EQ(t.readable(), t.text == QLatin1String("Ticker")) << describe(t).toStdString();
}

// Text a widget paints itself, a link in rich text, an icon, a status dot and the marks a widget
// draws to show a state (an empty slot, a page dot) are measured as painted, each against its own
// threshold.
class PaintedSample : public QWidget {
public:
    enum Shape { text, dot, ring, bar };
    PaintedSample(QString text, QFont font, QColor colour, Shape shape)
        : text_(std::move(text)), font_(std::move(font)), colour_(std::move(colour)), shape_(shape) {
        setMinimumSize(200, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        switch (shape_) {
            case dot:
                p.setPen(Qt::NoPen);
                p.setBrush(colour_);
                p.drawEllipse(QRectF(10, 15, 8, 8));
                return;
            case ring:  // a slot not filled yet: its fill see-through, its outline the mark
                p.setPen(QPen(colour_, 2));
                p.setBrush(Qt::transparent);
                p.drawEllipse(QRectF(10, 13, 12, 12));
                return;
            case bar:
                p.setPen(Qt::NoPen);
                p.setBrush(colour_);
                p.drawRoundedRect(QRectF(10, 16, 20, 7), 3.5, 3.5);
                return;
            case text:
                break;
        }
        p.setFont(font_);
        p.setPen(colour_);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
    QFont font_;
    QColor colour_;
    Shape shape_;
};

TEST_F(TextContrastFixture, MeasuresLinksIconsDotsAndTextsAWidgetPaintsItself) {
    theme::apply(*qApp, DeckColors::light());
    QFont plain;
    plain.setPixelSize(14);
    QFont bold = plain;
    bold.setBold(true);
    QFont icon(QLatin1String(theme::kIconFamily));
    icon.setPixelSize(24);
    const struct { const char* name; const char* colour; int kind; bool readable; } cases[] = {
        // 0: a link in a rich-text label, 1: painted text, 2: an icon, 3: a dot, 4: an empty slot's
        // ring, 5: a page dot drawn as a rounded bar, 6: the same on a card drawn with a shadow
        {"amber link", "#FFBF00", 0, false},
        {"dark amber link", "#9C6206", 0, true},
        {"amber painted bold text", "#FFBF00", 1, false},
        {"ink painted text", "#1A1208", 1, true},
        {"amber icon", "#FFBF00", 2, false},
        {"dark amber icon", "#B07000", 2, true},
        {"amber dot", "#FFBF00", 3, false},
        {"green dot", "#16A362", 3, true},
        {"ring in a pale line colour", "#E6DFD3", 4, false},
        {"ring in a darker line colour", "#8F8474", 4, true},
        {"pale page dot", "#E6DFD3", 5, false},
        {"amber page dot", "#FFBF00", 5, false},
        {"dark amber page dot", "#B07000", 5, true},
        {"pale page dot on a shadowed card", "#E6DFD3", 6, false},
        {"dark amber page dot on a shadowed card", "#B07000", 6, true},
    };
    for (const auto& c : cases) {
        QWidget page;
        page.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
        page.setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(&page);
        const QColor colour(QLatin1String(c.colour));
        if (c.kind == 0) {
            auto* label = new QLabel(
                QStringLiteral("Ready? <a href=\"#\" style=\"color:%1\">Sign in</a>").arg(colour.name()), &page);
            label->setFont(plain);
            column->addWidget(label);
        } else {
            const PaintedSample::Shape shapes[] = {PaintedSample::text, PaintedSample::text, PaintedSample::text,
                                                   PaintedSample::dot,  PaintedSample::ring, PaintedSample::bar,
                                                   PaintedSample::bar};
            auto* sample = new PaintedSample(c.kind == 2 ? QStringLiteral("person") : QStringLiteral("Sign in"),
                                             c.kind == 2 ? icon : bold, colour, shapes[c.kind]);
            if (c.kind == 6) sample->setGraphicsEffect(new QGraphicsDropShadowEffect);
            column->addWidget(sample);
        }
        page.resize(300, 120);
        page.show();
        settle(30);
        const QList<TextContrast> found = measureTextContrast(&page);
        const TextContrast* mark = nullptr;
        for (const TextContrast& t : found)
            if (t.text.contains(QLatin1String("Sign in")) || t.text == QLatin1String("person") ||
                t.text == QLatin1String("(dot)") || t.text == QLatin1String("(mark)"))
                mark = &t;
        ASSERT_NE(mark, nullptr) << c.name;
        EXPECT_EQ(mark->background, 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(mark->needed, c.kind >= 2 ? 3.0 : 4.5) << c.name;
        EXPECT_EQ(mark->readable(), c.readable) << c.name << ": " << describe(*mark).toStdString();
    }
}

QString describe(const FocusStop& s) {
    return QStringLiteral("%1 at %2,%3 %4×%5: %6 (mark %7 on %8, was %9, %10 px)")
        .arg(s.widget)
        .arg(s.rect.x())
        .arg(s.rect.y())
        .arg(s.rect.width())
        .arg(s.rect.height())
        .arg(s.problem, hex(s.mark), hex(s.surroundings), hex(s.before))
        .arg(s.markPixels);
}

// A control that draws its own focus mark (a frame `width` wide, or a caret for 0), or none: the
// walk's measure of a Tab stop.
class FocusSample : public QWidget {
public:
    FocusSample(const char* mark, int width) : mark_(mark ? QColor(QLatin1String(mark)) : QColor()), width_(width) {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(120, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect().adjusted(6, 6, -6, -6), QColor(0xF2, 0xEA, 0xDC));
        if (hasFocus() && mark_.isValid() && width_ == 0) {
            p.fillRect(QRect(20, 10, 1, 16), mark_);  // a caret
        } else if (hasFocus() && mark_.isValid()) {
            p.setPen(QPen(mark_, width_));
            p.drawRect(QRectF(rect()).adjusted(width_ / 2.0, width_ / 2.0, -width_ / 2.0, -width_ / 2.0));
        }
    }

private:
    QColor mark_;
    int width_;
};

// Each stop is measured against the page without focus: a stop that changes nothing, one whose
// mark is a caret's few pixels, and one whose frame is too pale fail; a dark frame passes.
TEST_F(TextContrastFixture, AFocusMarkMustShowAndReadAgainstWhatIsAroundIt) {
    const struct { const char* name; const char* mark; int width; const char* problem; } cases[] = {
        {"no mark", nullptr, 2, "nothing on screen changes"},
        {"a caret only", "#1A1208", 0, "pixels change"},
        {"a frame in the accent on white", "#FFBF00", 2, "reads at"},
        {"a pale frame", "#E6DFD3", 2, "reads at"},
        {"a dark amber frame", "#9C6206", 2, nullptr},
    };
    for (const auto& c : cases) {
        QWidget page;
        page.setAttribute(Qt::WA_StyledBackground);
        page.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
        auto* column = new QVBoxLayout(&page);
        auto* sample = new FocusSample(c.mark, c.width);
        column->addWidget(sample);
        page.resize(200, 100);
        page.show();
        settle(30);
        // Focused in code, not from the keyboard: only the sample's own mark shows.
        sample->setFocus(Qt::OtherFocusReason);
        settle(10);
        const FocusStop stop = measureFocusStop(&page, sample);
        if (!c.problem) {
            EXPECT_TRUE(stop.shows()) << c.name << ": " << describe(stop).toStdString();
            EXPECT_EQ(stop.mark, QColor(QLatin1String(c.mark)).rgba()) << c.name;
            EXPECT_EQ(stop.surroundings, 0xFFFFFFFFu) << c.name;
        } else {
            EXPECT_TRUE(stop.problem.contains(QLatin1String(c.problem))) << c.name << ": " << describe(stop).toStdString();
        }
    }
}

// Tabbing through a page: every control gets its turn once, in the page's order, and the focus
// is cleared at the end.
TEST_F(TextContrastFixture, TabbingVisitsEveryControlOnce) {
    QWidget page;
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    auto* column = new QVBoxLayout(&page);
    for (const char* name : {"one", "two", "three"}) {
        auto* sample = new FocusSample(nullptr, 2);
        sample->setObjectName(QString::fromLatin1(name));
        column->addWidget(sample);
    }
    page.resize(200, 200);
    page.show();
    settle(30);
    const QList<FocusStop> stops = tabThroughPage(&page);
    ASSERT_EQ(stops.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(stops[i].widget.contains(QLatin1String(std::array{"one", "two", "three"}[i])));
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

// Every text of every gallery page reads; and every Tab stop of every page, keyboard-focused,
// shows a mark that reads at 3:1 against what is around it.
TEST(TextContrastGallery, EveryGalleryTextReadsInBothThemesAndLanguages) {
    QStringList failures, focusFailures;
    int measured = 0, stops = 0;
    double lowest = 21;
    QString lowestAt;
    GalleryWalk walk{{}, [&](QWidget* page, const QString& where) {
                         for (const TextContrast& t : measureTextContrast(page)) {
                             ++measured;
                             if (!t.readable()) failures.append(where + QStringLiteral(": ") + describe(t));
                         }
                     }};
    walk.tabThrough = [&](QWidget* page, const QString& where) {
        for (const FocusStop& stop : tabThroughPage(page)) {
            ++stops;
            if (!stop.shows()) focusFailures.append(where + QStringLiteral(": ") + describe(stop));
            else if (stop.ratio < lowest) {
                lowest = stop.ratio;
                lowestAt = where + QStringLiteral(": ") + stop.widget + QStringLiteral(" ") + hex(stop.mark) +
                           QStringLiteral(" on ") + hex(stop.surroundings);
            }
        }
    };
    walkGallery(walk);
    std::printf("%d texts measured; %d Tab stops, the faintest mark %.2f:1 (%s)\n", measured, stops, lowest,
                qPrintable(lowestAt));
    EXPECT_GT(measured, 0);
    EXPECT_GT(stops, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " texts under their contrast:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(focusFailures.isEmpty()) << focusFailures.size() << " Tab stops without a mark that reads:\n"
                                         << focusFailures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
