#include "screens/sources_scenes/source_kinds.h"

QString sourceTypeIcon(SourceType type) {
    switch (type) {
        case SourceType::camera: return QStringLiteral("videocam");
        case SourceType::screen: return QStringLiteral("screen_share");
        case SourceType::mediaDeck: return QStringLiteral("play_circle");
        case SourceType::image: return QStringLiteral("image");
        case SourceType::color: return QStringLiteral("palette");
        case SourceType::holding: return QStringLiteral("hourglass_empty");
        case SourceType::lowerThird: return QStringLiteral("subtitles");
        case SourceType::ticker: return QStringLiteral("short_text");
        case SourceType::clock: return QStringLiteral("schedule");
        case SourceType::logo: return QStringLiteral("branding_watermark");
        case SourceType::presenter: return QStringLiteral("menu_book");
        case SourceType::remoteCamera: return QStringLiteral("smartphone");
    }
    return QStringLiteral("help_outline");
}

const QList<OfferedSourceType>& offeredSourceTypes() {
    static const QList<OfferedSourceType> offered{
        {SourceType::camera, QStringLiteral("Webcam, capture card or virtual camera")},
        {SourceType::screen, QStringLiteral("Full display, one window or a region")},
        {SourceType::mediaDeck, QStringLiteral("Video files and stills from the playlist")},
        {SourceType::image, QStringLiteral("A still picture (PNG, JPG, WebP)")},
        {SourceType::color, QStringLiteral("Solid colour or black card")},
        {SourceType::holding, QStringLiteral("\"Starting soon\" / \"Be right back\" screen")},
        {SourceType::lowerThird, QStringLiteral("Name strap over the picture")},
        {SourceType::ticker, QStringLiteral("Scrolling text along the bottom")},
        {SourceType::clock, QStringLiteral("Time (and date) badge")},
        {SourceType::logo, QStringLiteral("Station bug in a corner")},
        {SourceType::remoteCamera, QStringLiteral("Use a phone or tablet's camera over your network")},
    };
    return offered;
}
