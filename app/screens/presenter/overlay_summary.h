// How the overlays page describes one drawn overlay source: its icon, whether it is switched on,
// and its one-line summary.
#pragma once

#include "models/source_def.h"

#include <QString>

namespace overlay_summary {

// "visible", defaulting to on for a logo and off for the other overlays.
bool visible(const SourceDef& source);
// The Material icon of the source's type.
QString icon(const SourceDef& source);
// Lower third: title and subtitle joined by " — "; ticker: its text; clock: the format and
// " + date"; logo: the file's name or "Channel logo". "No text yet" for empty texts. Ready to
// show: the fixed words are looked up here, the operator's titles, texts and file names are
// kept exactly as stored, so the caller shows the result as it is.
QString summary(const SourceDef& source);

}  // namespace overlay_summary
