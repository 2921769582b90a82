#pragma once

#include <QRgb>
#include <QSize>
#include <QString>

#include <cstdint>
#include <span>
#include <QtGlobal>
#include <optional>

// The arithmetic of the live monitors and level meters, kept apart from the widgets.
namespace monitor {

// A width ÷ height that can be used: a zero, negative or not-finite aspect (a canvas that is
// not known yet) counts as 16:9.
double usableAspect(double aspect);

// The timer period of a monitor polling `fps` times a second, rounded (12 → 83 ms).
int periodMs(int fps);

// The picture size to grab for a monitor laid out `logicalWidth` wide on a display with
// `devicePixelRatio`: the device width clamped to 64…maxWidth, both sides even. None when
// the monitor is narrower than 8 logical pixels or the height comes out 0.
std::optional<QSize> grabSize(double logicalWidth, double devicePixelRatio, int maxWidth, double aspect);

// One monitor's statistics over a window of about ten seconds.
struct Stats {
    int grabs = 0;
    qint64 grabTotalUs = 0;
    qint64 grabMaxUs = 0;
    qint64 decodeTotalUs = 0;
    qint64 decodeMaxUs = 0;
};

// "monitor 2/slot3 450x252: 200 grabs/10s, grab avg 0.12 max 0.9 ms, decode avg 0.05 max 0.4 ms"
QString statsLine(int kind, int slot, QSize size, const Stats& stats);

// A 64-bit digest of a grab's pixels.
uint64_t pictureDigest(std::span<const uint32_t> pixels);

// A grab of one source (kind 2) answers 1 whenever the source has a picture, changed or not.
// Such a grab is taken as unchanged (0) when its pixels have the digest of the picture shown;
// `digest` receives the grab's digest (0 for other kinds, which keep their result).
int sourceGrabResult(int kind, int result, std::span<const uint32_t> pixels, uint64_t shownDigest, uint64_t& digest);

// What a grab result asks for. `unchanged` is the count of unchanged results not decoded;
// it is updated. Result 1 and a first picture decode; 0 decodes every 30th time; negative never.
bool shouldDecode(int result, bool hasImage, int& unchanged);

// The level curve both meters share: lifts low levels (0.5 shows as 0.65).
double levelFraction(double level);

enum class LevelColor { ok, warn, live };
// The colour of a thin meter's bar by level (not by the shown fraction).
LevelColor vuColor(double level);
// What a thin meter shows of a level on a bar `width` pixels wide: the bar's length in quarter
// pixels and its colour. A meter is redrawn only when this changes: a level fading out
// changes at every reading long after the bar has gone.
struct BarShown {
    int quarterPixels = 0;
    LevelColor colour = LevelColor::ok;
    bool operator==(const BarShown&) const = default;
};
BarShown barShown(double level, double width);

// The number of lit segments of the 18-segment programme meter.
int litSegments(double master);
// The colour of lit segment `index` (0…17).
LevelColor segmentColor(int index);

// The gain slider's label: the unclamped gain as a whole percentage ("250%").
QString gainLabel(double value);

}  // namespace monitor
