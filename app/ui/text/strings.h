#pragma once

#include <QHash>
#include <QString>

// Operator-facing texts are written in English where they are used; those shown through t()
// appear in French when the interface language is French and the table pairs them. Keys match
// exactly (case, spaces, punctuation). A text with a number is looked up with "{n}" in its
// place and the caller puts the number in afterwards (withNumber).
QString t(const QString& english);
inline QString t(const char* english) { return t(QString::fromUtf8(english)); }

// Every "{n}" of `text` replaced by `n`.
QString withNumber(const QString& text, qint64 n);

namespace strings {

// The English -> French table (one constant for the whole process).
const QHash<QString, QString>& frenchTable();
// The lookup for an explicit language code, for tests and galleries.
QString lookup(const QString& english, const QString& code);

}  // namespace strings
