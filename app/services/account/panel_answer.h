// Turning the panel's answers into JSON objects, results or `ApiException`s.
#pragma once

#include "models/channel.h"
#include "services/account/api_exception.h"
#include "services/account/panel_http.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <optional>

namespace panel_answer {

// The longest texts taken from the panel's answers, in characters, and the most channels: every
// one of them is stored in the secure store, whose private file is read only up to a few MiB.
// An answer that passes one is refused as a whole (`ApiTypeError`), so nothing of it is stored.
inline constexpr qsizetype kMaxNameChars = 256;      // channel and user names, slugs
inline constexpr qsizetype kMaxLabelChars = 128;     // status, plan, role, time zone, key hint, locale
inline constexpr qsizetype kMaxEmailChars = 320;
inline constexpr qsizetype kMaxAddressChars = 2048;  // ingest, logo and watch addresses
inline constexpr qsizetype kMaxStreamKeyChars = 1024;
inline constexpr qsizetype kMaxTokenChars = 8192;
inline constexpr qsizetype kMaxChannels = 500;
// The channel list as stored (compact JSON), whatever its channels hold.
inline constexpr qsizetype kMaxChannelListBytes = 1024 * 1024;

// The operator's text for a request that got no answer.
ApiException transportFailure(const HttpAnswer& answer);

// The body as a JSON object: read in its character set (UTF-8 for JSON without one), and
// nothing when it cannot be read or is not an object.
std::optional<QJsonObject> bodyObject(const HttpAnswer& answer);

// A 2xx answer gives its object (empty when the body is no object); anything else throws an
// `ApiException` with the panel's text. With `withToken`, a 401 means the session has expired;
// without one (sign-in), the panel's own text is kept.
QJsonObject decode(const HttpAnswer& answer, bool withToken);
// As `decode`, but a 409 whose body is a JSON object is accepted like a success.
QJsonObject decodeAllow409(const HttpAnswer& answer, bool withToken);

// A list of channel objects within the bounds above; absent or null gives an empty list.
QList<Channel> channels(const QJsonValue& value);
// A required object decoded as the user, its texts within the bounds above.
AppUser user(const QJsonValue& value);
// A text that must be present, at most `maxChars` long.
QString requiredText(const QJsonObject& object, const QString& key, qsizetype maxChars = kMaxTokenChars);
// A number's whole part, `fallback` when absent or null.
qint64 wholeOr(const QJsonObject& object, const QString& key, qint64 fallback);

}  // namespace panel_answer
