#pragma once

#include <QHash>
#include <QString>

// Operator-facing texts are written in English where they are used; those shown through t()
// appear in French when the interface language is French and the table pairs them. Keys match
// exactly (case, spaces, punctuation). A text with a number is looked up with "{n}" in its
// place and the caller puts the number in afterwards (withNumber).
//
// The one rule for what goes through t():
// - Words the operator typed or stored never do: titles, ticker items, lower-third lines, song
//   sections as stored, scene, source, playlist, device, channel, destination and file names,
//   and the names the program gave a stored thing ("Starting soon" as a scene's name stays
//   English in both languages). A screen that builds a line from a fixed label and such a value
//   looks up the label alone and appends the value untouched.
// - The program's own texts do: every text a screen marks as looked up, always, and further
//   texts the program writes itself where the table pairs them, so that a French operator
//   reads French.
// - Except an example the operator is meant to type as shown: a reference hint such as
//   "e.g. John 3:16" is shown as written, and a French text that quotes an example keeps the
//   example itself in English, because the Bible search reads English book names and words.
QString t(const QString& english);
inline QString t(const char* english) { return t(QString::fromUtf8(english)); }

// Every "{n}" of `text` replaced by `n`.
QString withNumber(const QString& text, qint64 n);

// A count in the interface language: `one` ("{n} line") or `many` ("{n} lines"), each a key of
// the table, with `n` put in. English takes `one` for 1 alone; French for 0 and 1 ("0 ligne").
// With `englishOne` off, English reads `many` for every number, as a few screens always have
// ("1 steps"), and only French takes its singular.
QString countText(const char* one, const char* many, qint64 n, bool englishOne = true);

namespace strings {

// The English -> French table (one constant for the whole process).
const QHash<QString, QString>& frenchTable();
// The lookup for an explicit language code, for tests and galleries.
QString lookup(const QString& english, const QString& code);

}  // namespace strings
