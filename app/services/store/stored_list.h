// Reading a stored text that holds a JSON list of records (the bumpers, the playlists, the
// broadcast history).
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

// Hands each element of the JSON list in `text` to `readOne`, which answers false when the
// element does not decode (a field with a value of the wrong type). An element that is not an
// object or does not decode is left out and the reading goes on with the next one. Answers what
// could not be read, or an empty text when the whole list was read. `what` names one record in
// that answer ("bumper 3 has a value of the wrong type").
QString readStoredList(const QString& text, const QString& what, const std::function<bool(const QJsonObject&)>& readOne);
