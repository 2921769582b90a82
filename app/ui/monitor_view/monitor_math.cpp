/*
 * Pure functions that decide how often and how large a monitor grabs, whether a grab is worth
 * decoding, and what a level looks like on a meter. They keep no state: the caller holds the
 * digest and the count of unchanged grabs and passes them in again. Levels go through one curve
 * for length, while the thin meter's colour is judged on the raw level.
 */
#include "ui/monitor_view/monitor_math.h"

#include "ui/kit/formats.h"
#include "ui/kit/rounding.h"

#include <algorithm>
#include <cmath>

namespace monitor {

constexpr int kSegments = 18;

double usableAspect(double aspect) {
    return std::isfinite(aspect) && aspect > 0.0 ? aspect : 16.0 / 9.0;
}

int periodMs(int fps) {
    // A rate of 0 or less counts as 1, which avoids a division by zero and gives 1000 ms.
    return static_cast<int>(ui::roundHalfAway(1000.0 / std::max(1, fps)));
}

std::optional<QSize> grabSize(double logicalWidth, double devicePixelRatio, int maxWidth, double aspect) {
    if (!std::isfinite(logicalWidth) || logicalWidth < 8.0) return std::nullopt;
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double device = ui::roundHalfAway(logicalWidth * ratio);
    // Keeps the upper bound from falling below the lower one, which std::clamp requires. For
    // example, 225 wide at ratio 1.5 is 337.5, rounded to 338; at 16:9 the height is 190.
    const int cap = std::max(64, maxWidth);
    int w = static_cast<int>(std::clamp(device, 64.0, static_cast<double>(cap)));
    w &= ~1;
    int h = static_cast<int>(ui::roundHalfAway(w / usableAspect(aspect)));
    h &= ~1;
    if (h <= 0) return std::nullopt;
    return QSize(w, h);
}

QString statsLine(int kind, int slot, QSize size, const Stats& s) {
    // Both averages divide by the number of grabs, decoded or not; at least 1, so that an empty
    // window does not divide by zero.
    const double n = std::max(1, s.grabs);
    const QString slotPart = slot >= 0 ? QStringLiteral("/slot%1").arg(slot) : QString();
    return QStringLiteral("monitor %1%2 %3x%4: %5 grabs/10s, grab avg %6 max %7 ms, decode avg %8 max %9 ms")
        .arg(kind)
        .arg(slotPart)
        .arg(size.width())
        .arg(size.height())
        .arg(s.grabs)
        .arg(ui::fixed(s.grabTotalUs / n / 1000.0, 2), ui::fixed(s.grabMaxUs / 1000.0, 1),
             ui::fixed(s.decodeTotalUs / n / 1000.0, 2), ui::fixed(s.decodeMaxUs / 1000.0, 1));
}

uint64_t pictureDigest(std::span<const uint32_t> pixels) {
    // FNV-1a over whole pixels, then a final mix: fast enough for every thumbnail grab.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t p : pixels) h = (h ^ p) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h ^ static_cast<uint64_t>(pixels.size());
}

int sourceGrabResult(int kind, int result, std::span<const uint32_t> pixels, uint64_t shownDigest, uint64_t& digest) {
    constexpr int kSourceKind = 2;
    digest = 0;
    // Failures and unchanged results pass through with digest 0; only a new picture of a single
    // source is hashed.
    if (kind != kSourceKind || result != 1) return result;
    digest = pictureDigest(pixels);
    return digest == shownDigest ? 0 : 1;
}

bool shouldDecode(int result, bool hasImage, int& unchanged) {
    if (result < 0) return false;
    if (result == 0 && hasImage) {
        // The first 29 unchanged results are skipped; the 30th decodes and starts the count again.
        // A negative result leaves the count alone.
        ++unchanged;
        if (unchanged % 30 != 0) return false;
    }
    unchanged = 0;
    return true;
}

double levelFraction(double level) {
    // Written as a negation so that NaN also gives 0. The curve below reaches exactly 1 at level
    // 1, so it meets the upper limit without a jump.
    if (!(level > 0.0)) return 0.0;
    if (level >= 1.0) return 1.0;
    return (1.6 - 0.6 * level) * level;
}

LevelColor vuColor(double level) {
    const double v = std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 1.0);
    if (v > 0.95) return LevelColor::live;
    if (v > 0.7) return LevelColor::warn;
    return LevelColor::ok;
}

BarShown barShown(double level, double width) {
    const double v = std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 1.0);
    const double w = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    // Level 0.5 on a bar 100 pixels wide gives 0.65 x 100 x 4 = 260 quarter pixels.
    return BarShown{static_cast<int>(std::lround(levelFraction(v) * w * 4.0)), vuColor(v)};
}

int litSegments(double master) {
    const double v = std::clamp(std::isfinite(master) ? master : 0.0, 0.0, 1.0);
    // Level 0.5 lights 0.65 x 18 = 11.7, rounded to 12 segments.
    return static_cast<int>(ui::roundHalfAway(levelFraction(v) * kSegments));
}

LevelColor segmentColor(int index) {
    // Segments 0 to 11 are ok, 12 to 15 warn (12/18 = 0.667), 16 and 17 live (16/18 = 0.889).
    const double position = static_cast<double>(index) / kSegments;
    if (position > 0.88) return LevelColor::live;
    if (position > 0.66) return LevelColor::warn;
    return LevelColor::ok;
}

QString gainLabel(double value) {
    return QString::number(static_cast<qint64>(ui::roundHalfAway(value * 100.0))) + QLatin1Char('%');
}

}  // namespace monitor
