#include "models/source_type.h"

namespace {

struct TypeInfo {
    SourceType type = SourceType::color;
    const char* name = "";
    const char* label = "";
};

constexpr TypeInfo kTypes[] = {
    {SourceType::camera, "camera", "Camera"},
    {SourceType::screen, "screen", "Screen"},
    {SourceType::mediaDeck, "mediaDeck", "Video file"},
    {SourceType::image, "image", "Image"},
    {SourceType::color, "color", "Colour card"},
    {SourceType::holding, "holding", "Holding screen"},
    {SourceType::lowerThird, "lowerThird", "Lower third"},
    {SourceType::ticker, "ticker", "Ticker"},
    {SourceType::clock, "clock", "Clock"},
    {SourceType::logo, "logo", "Logo"},
    {SourceType::presenter, "presenter", "Presenter"},
    {SourceType::remoteCamera, "remoteCamera", "Phone / tablet camera"},
};

const TypeInfo& info(SourceType type) {
    for (const TypeInfo& i : kTypes)
        if (i.type == type) return i;
    return kTypes[static_cast<int>(SourceType::color)];
}

}  // namespace

const QList<SourceType>& allSourceTypes() {
    static const QList<SourceType> types = [] {
        QList<SourceType> list;
        for (const TypeInfo& i : kTypes) list.append(i.type);
        return list;
    }();
    return types;
}

QString sourceTypeName(SourceType type) { return QString::fromLatin1(info(type).name); }

std::optional<SourceType> sourceTypeFromName(const QString& name) {
    for (const TypeInfo& i : kTypes)
        if (name == QLatin1String(i.name)) return i.type;
    return std::nullopt;
}

QString sourceTypeLabel(SourceType type) { return QString::fromUtf8(info(type).label); }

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
            return {{"argb", qint64(0xFF000000)}};
        case SourceType::holding:
            return {{"title", "Starting soon"}, {"subtitle", ""}, {"argb", qint64(0xFF0A1830)}, {"showLogo", true}};
        case SourceType::lowerThird:
            return {{"title", ""}, {"subtitle", ""}, {"argb", qint64(0xFFFFBF00)}, {"style", "modern"}, {"visible", false}};
        case SourceType::ticker:
            return {{"text", ""}, {"argb", qint64(0xFF120D07)}, {"speed", 120}, {"visible", false}};
        case SourceType::clock:
            return {{"format", "24h"}, {"showDate", false}, {"visible", true}};
        case SourceType::logo:
            return {{"path", ""}, {"opacity", 0.9}, {"corner", 1}, {"size", 0.12}, {"visible", true}};
        case SourceType::remoteCamera:
            return {{"mirror", false}};
        case SourceType::mediaDeck:
        case SourceType::image:
        case SourceType::presenter:
            return {};
    }
    return {};
}
