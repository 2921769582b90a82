/*
 * Keeps the stored name, label and icon of each source type in one table and answers lookups by
 * scanning it, by type or by name. The configuration of a new source comes from a separate switch,
 * so adding a type means extending the enum, the table and that switch together.
 */
#include "models/source_type.h"

namespace {

struct TypeInfo {
    SourceType type = SourceType::color;
    const char* name = "";
    const char* label = "";
    const char* icon = "";  // the Material icon
};

// Rows stay in the order of the enumerators: allSourceTypes() hands out this order, and info()
// uses the value of `color` (4) as a row index. The second column is what documents store, so
// after a change there, sources saved under the old name load as colour cards.
constexpr TypeInfo kTypes[] = {
    {SourceType::camera, "camera", "Camera", "videocam"},
    {SourceType::screen, "screen", "Screen", "screen_share"},
    {SourceType::mediaDeck, "mediaDeck", "Video file", "play_circle"},
    {SourceType::image, "image", "Image", "image"},
    {SourceType::color, "color", "Colour card", "palette"},
    {SourceType::holding, "holding", "Holding screen", "hourglass_empty"},
    {SourceType::lowerThird, "lowerThird", "Lower third", "subtitles"},
    {SourceType::ticker, "ticker", "Ticker", "short_text"},
    {SourceType::clock, "clock", "Clock", "schedule"},
    {SourceType::logo, "logo", "Logo", "branding_watermark"},
    {SourceType::presenter, "presenter", "Presenter", "menu_book"},
    {SourceType::remoteCamera, "remoteCamera", "Phone / tablet camera", "smartphone"},
};

// Gives a usable row for every input: a type without a row gets the colour card's texts and icon.
const TypeInfo& info(SourceType type) {
    for (const TypeInfo& i : kTypes)
        if (i.type == type) return i;
    return kTypes[static_cast<int>(SourceType::color)];
}

}  // namespace

const QList<SourceType>& allSourceTypes() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<SourceType> types = [] {
        QList<SourceType> list;
        for (const TypeInfo& i : kTypes) list.append(i.type);
        return list;
    }();
    return types;
}

QString sourceTypeName(SourceType type) { return QString::fromLatin1(info(type).name); }

// The match is exact and case-sensitive: "mediaDeck" is found, while "mediadeck" and the label
// "Video file" are not.
std::optional<SourceType> sourceTypeFromName(const QString& name) {
    for (const TypeInfo& i : kTypes)
        if (name == QLatin1String(i.name)) return i.type;
    return std::nullopt;
}

QString sourceTypeLabel(SourceType type) { return QString::fromUtf8(info(type).label); }

QString sourceTypeIcon(SourceType type) { return QString::fromLatin1(info(type).icon); }

bool isOverlayType(SourceType type) {
    return type == SourceType::lowerThird || type == SourceType::ticker || type == SourceType::clock ||
           type == SourceType::logo;
}

QJsonObject newSourceConfig(SourceType type) {
    switch (type) {
        case SourceType::camera:
            return {{"facing", "back"}, {"mirror", false}, {"deviceIndex", 0},
                    {"width", 1280},    {"height", 720},   {"fps", 30}};
        case SourceType::screen:
            return {{"mode", 0}, {"index", 0}, {"cursor", true}, {"fps", 30}};
        case SourceType::color:
            // 0xFF000000 is beyond the range of int, and the cast selects the 64-bit whole-number
            // form of QJsonValue.
            return {{"argb", qint64(0xFF000000)}};
        case SourceType::holding:
            return {{"title", "Starting soon"}, {"subtitle", ""}, {"argb", qint64(0xFF0A1830)}, {"showLogo", true}};
        case SourceType::lowerThird:
            // Lower thirds and tickers start hidden with empty texts, while clocks and logos start
            // visible.
            return {{"title", ""}, {"subtitle", ""}, {"argb", qint64(0xFFFFBF00)}, {"style", "modern"}, {"visible", false}};
        case SourceType::ticker:
            return {{"text", ""}, {"argb", qint64(0xFF120D07)}, {"speed", 120}, {"visible", false}};
        case SourceType::clock:
            return {{"format", "24h"}, {"showDate", false}, {"visible", true}};
        case SourceType::logo:
            return {{"path", ""}, {"opacity", 0.9}, {"corner", 1}, {"size", 0.12}, {"visible", true}};
        case SourceType::remoteCamera:
            return {{"mirror", false}};
        // An empty configuration is valid, because SourceDef::get answers a missing key with its
        // caller's fallback.
        case SourceType::mediaDeck:
        case SourceType::image:
        case SourceType::presenter:
            return {};
    }
    return {};
}
