// Checks a screen capture's stored choice against the desktop as it is now, before the capture
// starts: X window ids are reused, so a stored window counts only while it still has the title
// it had when the operator chose it; a region must lie on its display.
#pragma once

#include "hollin_bindings/hollin_records.h"

#include <QList>
#include <QSize>
#include <QString>
#include <optional>

namespace capture {

// The configuration key that keeps the chosen window's title beside its "handle".
inline const QString kWindowTitleKey = QStringLiteral("windowTitle");

inline const QString kWindowChanged =
    QStringLiteral("The chosen window was closed or is now another window. Choose it again in the source editor.");
inline const QString kRegionOutside =
    QStringLiteral("The region does not fit on the chosen display. Check X, Y, Width and Height.");

// The window of `windows` with that handle and that title, none when it is gone or changed.
std::optional<WindowInfo> matchingWindow(const QList<WindowInfo>& windows, qint64 handle, const QString& title);

// The pixel size a display label ends with ("Display 1 (1920x1080) — main"), none when unreadable.
std::optional<QSize> displaySize(const QString& label);

// Whether a region (pixels from the display's top-left; 0 width or height reaches the edge)
// lies on a display of `display` size and leaves at least 2 x 2 pixels.
bool regionFits(int x, int y, int w, int h, QSize display);

}  // namespace capture
