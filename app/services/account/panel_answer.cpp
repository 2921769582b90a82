/*
 * Turns an `HttpAnswer` into an object, a checked value or an exception. `bodyObject` makes the
 * bytes an object, `decode` and `decodeAllow409` choose by status between returning it and
 * throwing, and the readers at the end take single members out of it. A refusal by the panel
 * becomes an `ApiException` with its status, while an answer of the wrong shape or size becomes an
 * `ApiTypeError`. `decode` looks at the status and not at `failure`, so a failed request belongs
 * to `transportFailure` first: a `tooLarge` one can carry status 200 with an empty body.
 */
#include "services/account/panel_answer.h"

#include "models/json_fields.h"
#include "services/account/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace panel_answer {

namespace {

// Replaces whatever the panel wrote on a 401 to a request that carried the token.
const QString kExpired = QStringLiteral("Your session has expired. Please sign in again.");
const QString kSignInRefused = QStringLiteral("The panel refused the sign-in. Check your login and password.");

// The charset parameter of a Content-Type, lower case; empty when there is none.
QByteArray charsetOf(const QByteArray& contentType) {
    // The name is matched in any letter case and unquoted: `text/html; Charset="UTF-8"` gives
    // `utf-8`.
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray name = p.mid(8).trimmed();
            // The size check keeps a lone quote character from counting as both the opening and
            // the closing one.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
            return name.toLower();
        }
    }
    return {};
}

// An optional text member; a present value of another type is a type error.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
    const json_fields::Field<QString> f = json_fields::text(object, key);
    if (f.wrongType) throw ApiTypeError(QStringLiteral("\"%1\" in the panel's answer is not a text").arg(key));
    return f.value;
}

// The text form of one item of an "errors" list.
QString itemText(const QJsonValue& item) {
    if (item.isString()) return item.toString();
    // A JSON document holds only an array or an object at its top, so the item is wrapped in an
    // array and the brackets are cut off again: 42 becomes `[42]`, then `42`.
    const QByteArray json = QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A text of the answer and its bound.
struct BoundedText {
    // Owns nothing: `key` and `value` must outlive the `checkBounds` call. A null `value` stands
    // for an absent text and is skipped.
    const char* key;
    const QString* value;
    qsizetype maxChars;
};

// Refuses the first text past its bound; `whose` says where it was ("a channel's ", "the user's ").
void checkBounds(std::initializer_list<BoundedText> texts, const QString& whose) {
    // Sizes count UTF-16 units, and a text exactly at its bound passes.
    for (const BoundedText& t : texts) {
        if (t.value && t.value->size() > t.maxChars)
            throw ApiTypeError(QStringLiteral("%1\"%2\" in the panel's answer is longer than %3 characters")
                                   .arg(whose, QLatin1String(t.key))
                                   .arg(t.maxChars));
    }
}

// The pointer leads into the optional itself, so it must not be kept longer than that.
const QString* optionalValue(const std::optional<QString>& text) { return text ? &*text : nullptr; }

}  // namespace

// Timeouts, oversized answers and other failures keep the client's own words, as in "Request
// failed: the panel did not answer within 15 s" for a limit of 15000 ms.
ApiException transportFailure(const HttpAnswer& answer) {
    switch (answer.failure) {
    case HttpFailure::socket:
        return ApiException(QStringLiteral("Cannot reach the panel. Check your internet connection."));
    case HttpFailure::protocol:
        return ApiException(QStringLiteral("The panel did not answer properly."));
    default:
        return ApiException(QStringLiteral("Request failed: ") + answer.failureText);
    }
}

std::optional<QJsonObject> bodyObject(const HttpAnswer& answer) {
    QByteArray charset = charsetOf(answer.contentType);
    const QByteArray mime = answer.contentType.split(';').value(0).trimmed().toLower();
    // Without a charset, anything but JSON is read as Latin-1, where each byte stands for one
    // character, so decoding cannot fail on it.
    if (charset.isEmpty()) charset = mime == "application/json" ? "utf-8" : "iso-8859-1";
    QByteArray utf8;
    if (charset == "utf-8" || charset == "utf8") {
        utf8 = answer.body;
    } else {
        // An unknown charset name or bytes that don't fit the charset give nothing, rather than a
        // text with replacement characters in it.
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid()) return std::nullopt;
        const QString text = decoder.decode(answer.body);
        if (decoder.hasError()) return std::nullopt;
        // The JSON parser takes UTF-8 only, so other charsets are converted first.
        utf8 = text.toUtf8();
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

QJsonObject decode(const HttpAnswer& answer, bool withToken) {
    const QJsonObject object = bodyObject(answer).value_or(QJsonObject());
    if (answer.status >= 200 && answer.status <= 299) return object;

    // A "message" or "error" that is not a text throws here, before the status is turned into an
    // `ApiException`.
    const std::optional<QString> message = optionalText(object, QStringLiteral("message"));
    const std::optional<QString> error = optionalText(object, QStringLiteral("error"));
    // Later steps may replace this text: first the "errors" list, then the rules for 401. A 422
    // with message "Invalid" and errors {"email": ["Taken"]} ends as "Taken".
    QString text = message ? *message
                 : error   ? *error
                           : QStringLiteral("Request failed (%1)").arg(answer.status);

    const QJsonValue errors = object.value(QStringLiteral("errors"));
    if (errors.isObject() && !errors.toObject().isEmpty()) {
        // The first field named by the panel, in the order it wrote them.
        const std::optional<QString> firstKey = firstMemberKey(answer.body, QStringLiteral("errors"));
        // `QJsonObject` sorts its keys, so the panel's order has to come from the raw body. A key
        // from there is used only if the parsed object has it too; otherwise the first sorted key
        // serves.
        const QString key = firstKey && errors.toObject().contains(*firstKey) ? *firstKey : errors.toObject().begin().key();
        const QJsonValue first = errors.toObject().value(key);
        // An empty list, or a value that is not a list, leaves the text chosen above.
        if (first.isArray() && !first.toArray().isEmpty()) text = itemText(first.toArray().at(0));
    }

    const QJsonValue flag = object.value(QStringLiteral("two_factor_required"));
    // Only a JSON `true` counts; the text "true" or the number 1 does not.
    const bool twoFactor = flag.isBool() && flag.toBool();

    if (answer.status == 401) {
        if (withToken)
            text = kExpired;
        else if (!message && !error)
            text = kSignInRefused;
    }
    throw ApiException(text, answer.status, twoFactor);
}

QJsonObject decodeAllow409(const HttpAnswer& answer, bool withToken) {
    if (answer.status == 409) {
        // A 409 without a readable object falls through to `decode`, which throws for it.
        if (const std::optional<QJsonObject> object = bodyObject(answer)) return *object;
    }
    return decode(answer, withToken);
}

QList<Channel> channels(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) throw ApiTypeError(QStringLiteral("\"channels\" in the panel's answer is not a list"));
    const QJsonArray items = value.toArray();
    // Checked before the loop, so an overlong list is refused without decoding a single channel.
    if (items.size() > kMaxChannels)
        throw ApiTypeError(QStringLiteral("the panel's answer lists more than %1 channels").arg(kMaxChannels));
    QList<Channel> out;
    QJsonArray stored;
    for (const QJsonValue& item : items) {
        if (!item.isObject()) throw ApiTypeError(QStringLiteral("a channel in the panel's answer is not an object"));
        // One bad channel refuses the whole list; none is skipped silently.
        const std::optional<Channel> channel = Channel::fromJson(item.toObject());
        if (!channel) throw ApiTypeError(QStringLiteral("a channel in the panel's answer has no valid \"id\" or a field of the wrong type"));
        const Channel& c = *channel;
        checkBounds({{"name", &c.name, kMaxNameChars},
                     {"slug", &c.slug, kMaxNameChars},
                     {"server_url", &c.target.serverUrl, kMaxAddressChars},
                     {"stream_key", &c.target.streamKey, kMaxStreamKeyChars},
                     {"logo_url", optionalValue(c.logoUrl), kMaxAddressChars},
                     {"watch_url", optionalValue(c.watchUrl), kMaxAddressChars},
                     {"status", optionalValue(c.status), kMaxLabelChars},
                     {"plan", optionalValue(c.plan), kMaxLabelChars},
                     {"role", optionalValue(c.role), kMaxLabelChars},
                     {"timezone", optionalValue(c.timezone), kMaxLabelChars},
                     {"key_hint", optionalValue(c.keyHint), kMaxLabelChars}},
                    QStringLiteral("a channel's "));
        out.append(c);
        // Collects the form written by `toJson`, so that the size check below measures what gets
        // stored and not the panel's own text.
        stored.append(c.toJson());
    }
    // The bounds on single texts are not enough: 500 channels with three addresses of 2048
    // characters each would already make 3,072,000 characters.
    if (QJsonDocument(stored).toJson(QJsonDocument::Compact).size() > kMaxChannelListBytes)
        throw ApiTypeError(QStringLiteral("the channel list in the panel's answer is longer than %1 bytes").arg(kMaxChannelListBytes));
    return out;
}

// Unlike `channels`, an absent or null value is an error here.
AppUser user(const QJsonValue& value) {
    if (!value.isObject()) throw ApiTypeError(QStringLiteral("\"user\" in the panel's answer is not an object"));
    const std::optional<AppUser> decoded = AppUser::fromJson(value.toObject());
    if (!decoded) throw ApiTypeError(QStringLiteral("\"user\" in the panel's answer has no valid \"id\" or a field of the wrong type"));
    checkBounds({{"name", &decoded->name, kMaxNameChars},
                 {"email", &decoded->email, kMaxEmailChars},
                 {"locale", &decoded->locale, kMaxLabelChars}},
                QStringLiteral("the user's "));
    return *decoded;
}

QString requiredText(const QJsonObject& object, const QString& key, qsizetype maxChars) {
    const QJsonValue value = object.value(key);
    // An absent member reads as undefined and is refused here too; an empty text passes.
    if (!value.isString()) throw ApiTypeError(QStringLiteral("\"%1\" in the panel's answer is not a text").arg(key));
    if (value.toString().size() > maxChars)
        throw ApiTypeError(QStringLiteral("\"%1\" in the panel's answer is longer than %2 characters").arg(key).arg(maxChars));
    return value.toString();
}

qint64 wholeOr(const QJsonObject& object, const QString& key, qint64 fallback) {
    const json_fields::Field<qint64> f = json_fields::whole(object, key);
    if (f.wrongType) throw ApiTypeError(QStringLiteral("\"%1\" in the panel's answer is not a number").arg(key));
    return f.value.value_or(fallback);
}

}  // namespace panel_answer
