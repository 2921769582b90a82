// The presenter panel's own decisions: its controls, the graphics tab's stepper and PDF
// progress, and the Bible tab's texts. English texts; callers look up the ones the panel
// translates.
#pragma once

#include <QString>

namespace presenter_rules {

// "End presentation" is enabled while anything is up or the presenter holds content.
bool endEnabled(bool anythingUp, bool hasContent);
// The line under the two controls.
QString hintLine(bool goLiveDirectly);
QString directLabel(bool goLiveDirectly);

// "3 slides loaded — slide 1"; "1 slide loaded — slide 1".
QString stepperText(int count, int index);
// While a PDF opens (no page count yet) and while its pages are drawn.
QString pdfProgressText(int page, int count);
// The bar's value in 0..1000, or none (a running bar) while the count is unknown.
int pdfProgressPermille(int page, int count);

inline const QString kBadReference =
    QStringLiteral("Couldn't find that reference — try \"Book chapter:verse\", e.g. \"Romans 8:28\".");
inline const QString kNoResults = QStringLiteral("Type a reference above (e.g. \"Psalm 23:1\") or search the text.");

}  // namespace presenter_rules
