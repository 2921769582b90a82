/*
 * Turns slides and stored ticker data into plain strings and back, with no state of its own. The
 * first half builds headings and one-line texts and picks text sizes by content kind. The second
 * half converts the ticker's items between their JSON form and a typed list, reading leniently and
 * writing a fixed shape.
 */
#include "services/graphics/presenter_text.h"

#include <QJsonObject>
#include <QStringList>

namespace presenter_text {

QString heading(const PresenterSlide& slide) {
    QStringList parts;
    if (!slide.label.isEmpty()) parts.append(slide.label);
    if (!slide.reference.isEmpty()) parts.append(slide.reference);
    // With both parts set, "Verse 2" and "Hymn 14" give "Verse 2 · Hymn 14"; a single part comes
    // out without a separator.
    return parts.join(kHeadingJoin);
}

QString oneLine(const QString& text) {
    QString joined = text;
    // The pair must go first: replaced singly, the "\r" and "\n" of "a\r\nb" would each leave a
    // separator.
    joined.replace(QLatin1String("\r\n"), kLineJoin);
    joined.replace(QLatin1Char('\n'), kLineJoin);
    joined.replace(QLatin1Char('\r'), kLineJoin);
    return joined;
}

LowerThirdScales scalesFor(PresenterContentKind kind) {
    switch (kind) {
    case PresenterContentKind::song:
        return {0.6, 1.2};
    case PresenterContentKind::verse:
        return {0.55, 1.3};
    // Pictures, typed text and no content keep both sizes unscaled.
    default:
        return {1.0, 1.0};
    }
}

}  // namespace presenter_text

namespace ticker_items {

namespace {

QString textOf(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are printed as integers, so 5.0 reads "5" and a large one avoids exponent
        // notation; 2.5 stays "2.5".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    // Null, a missing key and a nested list or map all end up here as an empty string.
    default:
        return {};
    }
}

}  // namespace

QList<TickerItem> fromConfig(const QJsonValue& items) {
    QList<TickerItem> out;
    if (!items.isArray()) return out;
    for (const QJsonValue& element : items.toArray()) {
        if (!element.isObject()) continue;
        const QJsonObject map = element.toObject();
        // A map with neither key still yields an item, with both fields empty, so the positions of
        // later items do not shift.
        out.append({textOf(map.value("text")), textOf(map.value("title"))});
    }
    return out;
}

QJsonArray toConfig(const QList<TickerItem>& items) {
    QJsonArray out;
    for (const TickerItem& item : items) out.append(QJsonObject{{"title", item.title}, {"text", item.text}});
    return out;
}

}  // namespace ticker_items
