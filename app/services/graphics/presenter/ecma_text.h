// Text rules the presenter content shares with the lyric sheets and references people type:
// white space and regular expressions read the way a web page's scripts read them. White space
// includes the no-break space and the byte-order mark; `\d` is the ASCII digits only; `.` stops at
// any line terminator; `$` is the end of the text.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace presenter_text {

// Whether the character is white space or a line terminator in that sense.
bool isWhiteSpace(QChar c);

// Whether the text holds anything besides white space.
bool hasContent(const QString& text);

// The text without white space at either end.
QString trimmed(const QString& text);
// The text without white space at its end.
QString trimmedEnd(const QString& text);

// A compiled expression for a pattern written in that syntax (`\s`, `\S`, `\d`, `.`, `$` are given
// their meaning there). Every pattern of the presenter content is built through this.
QRegularExpression pattern(const QString& source, bool caseInsensitive = false);

}  // namespace presenter_text
