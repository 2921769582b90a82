// Every label, chip and button of every gallery screen shows its whole text, in both themes and
// both languages, at the size the gallery shows it and in a 1152 × 648 window: a text wider or
// taller than its widget, or cut with "…" where the screen does not mean to cut it, fails.
#include "tests/app/screens/gallery_walk.h"
#include "tests/app/screens/text_fit.h"
#include "ui/kit/clamped_label.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString describe(const CutText& c) {
    return QStringLiteral("%1 \"%2\" (whole: \"%3\") %4: painted %5 px wide, %6 px high in %7 × %8")
        .arg(c.widget, c.text.left(40), c.whole.left(40), c.why)
        .arg(c.painted.width())
        .arg(c.painted.height())
        .arg(c.room.width())
        .arg(c.room.height());
}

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
TEST(TextFit, FlagsTextsCutWithoutAnEllipsisMeantForThem) {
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
        page.resize(400, 300);
        page.show();
        settle(30);
        const QList<CutText> cuts = findCutTexts(&page);
        EXPECT_EQ(!cuts.isEmpty(), c.cut) << c.name << (cuts.isEmpty() ? std::string() : ": " + describe(cuts[0]).toStdString());
    }
}

TEST(TextFitGallery, EveryGalleryTextShowsWholeInBothLanguagesAndWindowSizes) {
    QStringList failures;
    int pages = 0;
    walkGallery({{QSize(1152, 648)}, [&](QWidget* page, const QString& where) {
                     ++pages;
                     for (const CutText& c : findCutTexts(page)) failures.append(where + QStringLiteral(": ") + describe(c));
                 }});
    std::printf("%d pages checked\n", pages);
    EXPECT_GT(pages, 0);
    failures.removeDuplicates();
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " texts cut:\n" << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
