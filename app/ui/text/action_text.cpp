/*
 * Converts between plain text and Qt's mnemonic notation, where a doubled ampersand stands for a
 * visible one.
 */
#include "ui/text/action_text.h"

namespace ui {

QString actionText(const QString& text) {
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString shownActionText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            shown += text.at(i);
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            // Skips the second half of the pair, so "&&&" gives a single "&": the third one stands
            // alone and disappears.
            ++i;
        }
    }
    return shown;
}

}  // namespace ui
