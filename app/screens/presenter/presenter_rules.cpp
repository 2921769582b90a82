/*
 * Turns plain values from the presenter into button states, texts and a progress value, with no
 * state and no widgets. Some texts come back in English for the caller to translate, while the PDF
 * texts are already passed through t().
 */
#include "screens/presenter/presenter_rules.h"

#include "ui/text/strings.h"

namespace presenter_rules {

bool endEnabled(bool anythingUp, bool hasContent) { return anythingUp || hasContent; }

QString hintLine(bool goLiveDirectly) {
    return goLiveDirectly ? QStringLiteral("Songs, verses and lower thirds go straight to air the moment you pick them.")
                          : QStringLiteral("Picks go to the Preview screen first — press Take to put them on air.");
}

QString directLabel(bool goLiveDirectly) {
    return goLiveDirectly ? QStringLiteral("Present directly · ON") : QStringLiteral("Present directly");
}

// `index` counts from zero, so index 4 of 5 reads "slide 5".
QString stepperText(int count, int index) {
    return countText("{n} slide loaded — slide %1", "{n} slides loaded — slide %1", count).arg(index + 1);
}

QString pdfProgressText(int page, int count) {
    if (count <= 0) return t("Opening the PDF…");
    return t("Rendering page %1 of %2…").arg(page).arg(count);
}

int pdfProgressPermille(int page, int count) {
    if (count <= 0) return -1;
    // The 64-bit product cannot overflow for a large page number. Page 3 of 8 gives 375; page 9 of
    // 8 would give 1125 and is held at 1000.
    return int(qBound(0LL, qint64(page) * 1000 / count, 1000LL));
}

}  // namespace presenter_rules
