/*
 * Pure checks that compare a stored window, display label or region with current desktop values
 * passed in by the caller.
 */
#include "services/engine/capture_checks.h"

#include <QRegularExpression>

namespace capture {

std::optional<WindowInfo> matchingWindow(const QList<WindowInfo>& windows, qint64 handle, const QString& title) {
    if (handle <= 0) return std::nullopt;
    // The first entry with the handle decides: a different title ends the search with none.
    for (const WindowInfo& w : windows)
        if (w.handle == handle) return w.title == title ? std::optional(w) : std::nullopt;
    return std::nullopt;
}

std::optional<QSize> displaySize(const QString& label) {
    // Six digits at most keep both numbers within int; "(0x1080)" matches but is refused below as
    // an empty size.
    static const QRegularExpression size(QStringLiteral("\\((\\d{1,6})x(\\d{1,6})\\)"));
    const QRegularExpressionMatch m = size.match(label);
    if (!m.hasMatch()) return std::nullopt;
    const QSize s(m.captured(1).toInt(), m.captured(2).toInt());
    return s.isEmpty() ? std::nullopt : std::optional(s);
}

bool regionFits(int x, int y, int w, int h, QSize display) {
    if (x < 0 || y < 0 || w < 0 || h < 0) return false;
    // Summing in 64 bits keeps a huge x plus w from overflowing. With w 0 on a 1920-wide display,
    // x 1900 leaves 20 pixels and fits, while x 1919 leaves 1 and is refused.
    const qint64 right = w > 0 ? qint64(x) + w : display.width();
    const qint64 bottom = h > 0 ? qint64(y) + h : display.height();
    return right <= display.width() && bottom <= display.height() && right - x >= 2 && bottom - y >= 2;
}

}  // namespace capture
