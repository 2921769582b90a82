// The texts the presenter writes into its sources, worked out from a slide or an item list
// without touching the studio.
#pragma once

#include "services/graphics/presenter/presenter_slide.h"
#include "services/graphics/presenter_mode.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace presenter_text {

// Between the parts of a heading: space, middle dot, space.
inline const QString kHeadingJoin = QStringLiteral(" \u00B7 ");
// In place of a line break on one-line strips: two spaces, middle dot, two spaces.
inline const QString kLineJoin = QStringLiteral("  \u00B7  ");

// The slide's label and reference, leaving out empty ones, joined with " · ".
QString heading(const PresenterSlide& slide);
// The text with every line break ("\r\n", "\n" or "\r") replaced by "  ·  ".
QString oneLine(const QString& text);

// The lower third's text sizes for a kind of content.
struct LowerThirdScales {
    double title = 1.0;
    double sub = 1.0;
    friend bool operator==(const LowerThirdScales&, const LowerThirdScales&) = default;
};
LowerThirdScales scalesFor(PresenterContentKind kind);

}  // namespace presenter_text

// One item of the ticker: its body (lines separated by "\n") and its heading (empty for none).
struct TickerItem {
    QString text;
    QString title;
    friend bool operator==(const TickerItem&, const TickerItem&) = default;
};

namespace ticker_items {

// The items of a stored "items" value: elements that are not maps are skipped; a missing or null
// "title" or "text" reads as empty, any other value as its text. Not a list: no items.
QList<TickerItem> fromConfig(const QJsonValue& items);
// The stored form: a list of {"title", "text"} maps.
QJsonArray toConfig(const QList<TickerItem>& items);

}  // namespace ticker_items
