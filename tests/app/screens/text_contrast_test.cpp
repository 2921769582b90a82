// Every text of every gallery screen reads against what it is drawn on, in both themes and both
// languages: 4.5:1, or 3:1 for bold text of 18 px and more (and for icons, status dots and the
// marks that show a state).
#include "tests/app/screens/gallery_walk.h"
#include "tests/app/screens/text_contrast.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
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

TEST(TextContrastGallery, EveryGalleryTextReadsInBothThemesAndLanguages) {
    QStringList failures;
    int measured = 0;
    walkGallery({{}, [&](QWidget* page, const QString& where) {
                     for (const TextContrast& t : measureTextContrast(page)) {
                         ++measured;
                         if (!t.readable()) failures.append(where + QStringLiteral(": ") + describe(t));
                     }
                 }});
    std::printf("%d texts measured\n", measured);
    EXPECT_GT(measured, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " texts under their contrast:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
