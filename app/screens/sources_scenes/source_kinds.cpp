/*
 * Supplies the fixed table of source kinds on offer, built at the first call and shared by
 * reference afterwards.
 */
#include "screens/sources_scenes/source_kinds.h"

// The order of the entries is the order on the sheet. Each description doubles as the key for its
// translation, so rewording one here also changes what is looked up. A new source type is not
// offered until it gets an entry.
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
