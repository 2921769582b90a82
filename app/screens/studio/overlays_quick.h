// The overlays card's two quick edits, apart from their dialogs: what the dialogs start with and
// what their answers write into the studio.
#pragma once

#include "models/source_def.h"

#include <QString>
#include <optional>

class StudioLibrary;

namespace studio {

// The first source of `type` in the studio's order, or none.
SourcePtr firstSourceOfType(const StudioLibrary& studio, SourceType type);

struct LowerThirdTexts {
    QString title;
    QString subtitle;
};
// The name strap's two lines as stored; empty without a name strap.
LowerThirdTexts quickLowerThirdTexts(const StudioLibrary& studio);
// Writes both lines unchanged and shows (true) or hides (false) the strap, adding a yellow
// "modern" strap first when the studio has none. Returns the strap written.
SourcePtr applyQuickLowerThird(StudioLibrary& studio, const QString& title, const QString& subtitle, bool show);

// The ticker's stored text; empty without a ticker.
QString quickTickerText(const StudioLibrary& studio);
// Writes the text unchanged; the ticker shows only when the text holds more than spaces. Adds a
// ticker first when the studio has none. Returns the ticker written.
SourcePtr applyQuickTicker(StudioLibrary& studio, const QString& text);

// The colours and speed new quick graphics start with.
inline constexpr qint64 kQuickStrapArgb = 0xFFFFBF00;
inline constexpr qint64 kQuickTickerArgb = 0xFF120D07;
inline constexpr int kQuickTickerSpeed = 120;

}  // namespace studio
