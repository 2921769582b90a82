/*
 * Breaks the text with the tooltip's own font, one layout for each paragraph, then cuts surplus
 * lines and returns the result as rich text.
 */
#include "ui/kit/tool_tip.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <QToolTip>

namespace ui {

QString wrappedToolTip(const QString& plain, int width) {
    const QFont font = QToolTip::font();
    QStringList lines;
    for (const QString& paragraph : plain.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Spaces stay at the end of their line: the lines put together are the text again.
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (paragraph.isEmpty()) lines.append(QString());
    }
    if (lines.size() > kToolTipLines) {
        // With 20 lines, the first 15 stay and the last 5 are joined and elided into the 16th, so
        // the "…" stands for everything left out.
        const QString rest = QStringList(lines.mid(kToolTipLines - 1)).join(QLatin1Char(' '));
        lines = lines.mid(0, kToolTipLines - 1);
        lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
    }
    // Escaping keeps markup in the text visible as typed, and the preserved white space keeps Qt
    // from wrapping the lines again.
    return Qt::convertFromPlainText(lines.join(QLatin1Char('\n')), Qt::WhiteSpacePre);
}

}  // namespace ui
