/*
 * Turns channels, stream targets, encoder settings, destinations and the panel user into JSON
 * objects and back, and derives the texts shown for them. Each decoder starts from a
 * default-constructed record and overwrites the fields that are present, so the defaults in the
 * header also serve as the defaults for missing keys. A wrong type in a text, number or nested
 * object rejects the whole record, and a rejected nested record rejects the one around it. Flags
 * are more lenient: anything but the exact boolean counts as the default.
 */
#include "models/channel.h"

#include "models/json_fields.h"

#include <QJsonValue>

using json_fields::Field;

namespace {

// Reads a text field into `out` (left unchanged when absent); false on a wrong type.
bool readText(const QJsonObject& json, const QString& key, QString& out) {
    const Field<QString> f = json_fields::text(json, key);
    if (f.wrongType) return false;
    // An absent key keeps the caller's default, so a destination without "platform" stays
    // "custom".
    if (f.value) out = *f.value;
    return true;
}

// Unlike readText, this overwrites `out` when the key is absent or null, leaving it without a
// value. An empty string is kept as a value and so stays distinct from an absent one.
bool readOptionalText(const QJsonObject& json, const QString& key, std::optional<QString>& out) {
    const Field<QString> f = json_fields::text(json, key);
    if (f.wrongType) return false;
    out = f.value;
    return true;
}

// Whole numbers are truncated towards zero.
bool readInt(const QJsonObject& json, const QString& key, int& out) {
    const Field<double> f = json_fields::real(json, key);
    if (f.wrongType) return false;
    // 2500.9 becomes 2500, and a number beyond the int range becomes the nearest int limit.
    if (f.value) out = json_fields::truncateToInt(*f.value);
    return true;
}

// A flag is the one state only when the stored value is exactly that boolean.
bool isTrue(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    return v.isBool() && v.toBool();
}

// Not the inverse of isTrue: for a missing key, null or a value such as 0, both answer false.
// isTrue therefore reads flags that default to off, and !isFalse those that default to on.
bool isFalse(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    return v.isBool() && !v.toBool();
}

}  // namespace

// ---- StreamTarget ----

std::optional<StreamTarget> StreamTarget::fromJson(const QJsonObject& json) {
    // Missing keys leave empty strings and still decode. Whether the target can be used is a
    // separate question, answered by isComplete and isSupported.
    StreamTarget t;
    if (!readText(json, "server_url", t.serverUrl)) return std::nullopt;
    if (!readText(json, "stream_key", t.streamKey)) return std::nullopt;
    return t;
}

QJsonObject StreamTarget::toJson() const {
    QJsonObject json;
    json.insert("server_url", serverUrl);
    json.insert("stream_key", streamKey);
    return json;
}

QString StreamTarget::scheme() const {
    const qsizetype at = serverUrl.indexOf("://");
    if (at < 0) return QStringLiteral("rtmp");
    // Lower case lets isSupported compare exactly, so "RTMPS" is accepted too.
    return serverUrl.left(at).toLower();
}

// Strips the address from the outside in: "user:secret@host:1935/app" becomes
// "user:secret@host:1935", then "host:1935", then "host". The order matters: the path goes first
// so that an "@" inside it is not taken for the end of credentials, and the credentials go before
// the port because they may hold a ":" of their own.
QString StreamTarget::host() const {
    QString rest = serverUrl.trimmed();
    const qsizetype at = rest.indexOf("://");
    if (at >= 0) rest = rest.mid(at + 3);
    // The authority ends at the path, the query or the fragment.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest.at(i) == '/' || rest.at(i) == '?' || rest.at(i) == '#') {
            rest.truncate(i);
            break;
        }
    }
    // Credentials written into the address ("user:secret@host") are never part of the host.
    const qsizetype credentials = rest.lastIndexOf('@');
    // The last "@" is the separator, so "user:a@b@host" leaves "host" and not "b@host".
    if (credentials >= 0) rest = rest.mid(credentials + 1);
    // A bracketed IPv6 address keeps its colons; otherwise the port goes.
    if (rest.startsWith('[')) {
        // "[::1]:1935" gives "[::1]". Without a closing bracket the port cannot be told from the
        // address, so the text is returned whole.
        const qsizetype close = rest.indexOf(']');
        return close >= 0 ? rest.left(close + 1) : rest;
    }
    const qsizetype colon = rest.indexOf(':');
    if (colon >= 0) rest = rest.left(colon);
    return rest;
}

bool StreamTarget::isSupported() const {
    // An address without "://" passes, because scheme() answers "rtmp" for it.
    const QString s = scheme();
    return s == "rtmp" || s == "rtmps";
}

bool StreamTarget::isComplete() const {
    // Only trimmed copies are tested; the stored texts keep their spaces. The scheme plays no part
    // here.
    return !serverUrl.trimmed().isEmpty() && !streamKey.trimmed().isEmpty();
}

// ---- EncodingCaps ----

std::optional<EncodingCaps> EncodingCaps::fromJson(const QJsonObject& json) {
    EncodingCaps c;
    if (!readInt(json, "width", c.width)) return std::nullopt;
    if (!readInt(json, "height", c.height)) return std::nullopt;
    // The frame rate is rounded (29.97 is 30), every other whole number truncated.
    const Field<double> fps = json_fields::real(json, "fps");
    if (fps.wrongType) return std::nullopt;
    // Truncating would turn 29.97 into 29, so the rate does not go through readInt.
    if (fps.value) c.fps = json_fields::roundToInt(*fps.value);
    if (!readInt(json, "video_kbps", c.videoKbps)) return std::nullopt;
    if (!readInt(json, "max_video_kbps", c.maxVideoKbps)) return std::nullopt;
    if (!readInt(json, "audio_kbps", c.audioKbps)) return std::nullopt;
    if (!readInt(json, "keyframe_sec", c.keyframeSec)) return std::nullopt;
    return c;
}

QJsonObject EncodingCaps::toJson() const {
    QJsonObject json;
    json.insert("width", width);
    json.insert("height", height);
    json.insert("fps", fps);
    json.insert("video_kbps", videoKbps);
    json.insert("max_video_kbps", maxVideoKbps);
    json.insert("audio_kbps", audioKbps);
    json.insert("keyframe_sec", keyframeSec);
    return json;
}

QString EncodingCaps::label() const {
    return QStringLiteral("%1p%2 · %3 kbps").arg(height).arg(fps).arg(videoKbps);
}

// ---- Channel ----

std::optional<Channel> Channel::fromJson(const QJsonObject& json) {
    Channel c;
    const Field<qint64> id = json_fields::whole(json, "id");
    // The id is the one required key of a channel: missing, null and wrong type all reject the
    // record.
    if (id.wrongType || !id.value) return std::nullopt;
    c.id = *id.value;
    if (!readText(json, "name", c.name)) return std::nullopt;
    if (!readText(json, "slug", c.slug)) return std::nullopt;

    const Field<QJsonObject> target = json_fields::object(json, "target");
    if (target.wrongType) return std::nullopt;
    // Without a target the channel keeps an empty one. A target that is present but does not
    // decode rejects the channel, so half-read addresses are not passed on.
    if (target.value) {
        std::optional<StreamTarget> t = StreamTarget::fromJson(*target.value);
        if (!t) return std::nullopt;
        c.target = *t;
    }
    const Field<QJsonObject> encoding = json_fields::object(json, "encoding");
    if (encoding.wrongType) return std::nullopt;
    if (encoding.value) {
        std::optional<EncodingCaps> e = EncodingCaps::fromJson(*encoding.value);
        if (!e) return std::nullopt;
        c.encoding = *e;
    }
    if (!readOptionalText(json, "logo_url", c.logoUrl)) return std::nullopt;
    if (!readOptionalText(json, "watch_url", c.watchUrl)) return std::nullopt;
    if (!readOptionalText(json, "status", c.status)) return std::nullopt;
    if (!readOptionalText(json, "plan", c.plan)) return std::nullopt;
    if (!readOptionalText(json, "role", c.role)) return std::nullopt;
    if (!readOptionalText(json, "timezone", c.timezone)) return std::nullopt;
    c.liveOnly = isTrue(json, "live_only");
    c.onAir = isTrue(json, "on_air");
    c.liveNow = isTrue(json, "live_now");
    if (!json_fields::readWhole(json, "viewers", c.viewers)) return std::nullopt;
    c.recordLive = isTrue(json, "record_live");
    // Stays true unless the stored value is exactly false, which matches the header's default for
    // a missing key.
    c.canGoLive = !isFalse(json, "can_go_live");
    if (!readOptionalText(json, "key_hint", c.keyHint)) return std::nullopt;
    c.manual = isTrue(json, "manual");
    return c;
}

QJsonObject Channel::toJson() const {
    using json_fields::optionalText;
    QJsonObject json;
    json.insert("id", id);
    json.insert("name", name);
    json.insert("slug", slug);
    json.insert("target", target.toJson());
    json.insert("encoding", encoding.toJson());
    // An unset text is written as null, which readOptionalText reads back as unset, so the record
    // survives a round trip unchanged.
    json.insert("logo_url", optionalText(logoUrl));
    json.insert("watch_url", optionalText(watchUrl));
    json.insert("status", optionalText(status));
    json.insert("plan", optionalText(plan));
    json.insert("role", optionalText(role));
    json.insert("timezone", optionalText(timezone));
    json.insert("live_only", liveOnly);
    json.insert("on_air", onAir);
    json.insert("live_now", liveNow);
    json.insert("viewers", viewers);
    json.insert("record_live", recordLive);
    json.insert("can_go_live", canGoLive);
    json.insert("key_hint", optionalText(keyHint));
    json.insert("manual", manual);
    return json;
}

Channel Channel::makeManual(const QString& name, const StreamTarget& target) {
    Channel c;
    // Set by hand, since this record does not come from fromJson, which would demand an id.
    c.id = -1;
    // The host is used rather than the full address, so the port and path stay out of the name. It
    // is empty when the target has no address.
    c.name = name.isEmpty() ? target.host() : name;
    c.slug = QStringLiteral("manual");
    c.target = target;
    c.encoding = EncodingCaps{};
    c.canGoLive = true;
    c.manual = true;
    return c;
}

// The known roles are tested before `manual`, so a manual record with the role "owner" still reads
// "Owner". For other records an unknown role is shown as stored, and an unset one gives an empty
// text.
QString Channel::roleLabel() const {
    const QString r = role.value_or(QString());
    if (r == "owner") return QStringLiteral("Owner");
    if (r == "channel") return QStringLiteral("Channel login");
    if (r == "admin") return QStringLiteral("Team admin");
    if (r == "editor") return QStringLiteral("Editor");
    if (r == "viewer") return QStringLiteral("Viewer");
    if (manual) return QStringLiteral("Manual destination");
    return r;
}

// ---- Destination ----

std::optional<Destination> Destination::fromJson(const QJsonObject& json) {
    // Unlike a channel, a destination decodes without an id, which then stays empty.
    Destination d;
    if (!readText(json, "id", d.id)) return std::nullopt;
    if (!readText(json, "name", d.name)) return std::nullopt;
    const Field<QJsonObject> target = json_fields::object(json, "target");
    if (target.wrongType) return std::nullopt;
    if (target.value) {
        std::optional<StreamTarget> t = StreamTarget::fromJson(*target.value);
        if (!t) return std::nullopt;
        d.target = *t;
    }
    // A destination stored without this key counts as enabled.
    d.enabled = !isFalse(json, "enabled");
    if (!readText(json, "platform", d.platform)) return std::nullopt;
    return d;
}

QJsonObject Destination::toJson() const {
    QJsonObject json;
    json.insert("id", id);
    json.insert("name", name);
    json.insert("target", target.toJson());
    json.insert("enabled", enabled);
    json.insert("platform", platform);
    return json;
}

// ---- AppUser ----

std::optional<AppUser> AppUser::fromJson(const QJsonObject& json) {
    AppUser u;
    const Field<qint64> id = json_fields::whole(json, "id");
    // As with a channel, a user without a numeric id is rejected, while a missing name, email or
    // locale keeps its default.
    if (id.wrongType || !id.value) return std::nullopt;
    u.id = *id.value;
    if (!readText(json, "name", u.name)) return std::nullopt;
    if (!readText(json, "email", u.email)) return std::nullopt;
    if (!readText(json, "locale", u.locale)) return std::nullopt;
    return u;
}

QJsonObject AppUser::toJson() const {
    QJsonObject json;
    json.insert("id", id);
    json.insert("name", name);
    json.insert("email", email);
    json.insert("locale", locale);
    return json;
}
