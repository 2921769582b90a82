// Where the programme goes: a panel channel with its encoder limits and ingest address, the manual
// destination, the extra streaming destinations of the studio and the signed-in panel user.
// Their JSON form is the panel's (snake_case keys), wherever they are stored.
//
// Decoders answer std::nullopt when the record cannot be decoded: a required key is missing or a
// present value has the wrong type. `StreamTarget`, `EncodingCaps`, `Channel` and `AppUser` are
// values; a `Destination` is owned by the studio library and changed in place only inside
// `StudioLibrary::editSource`.
#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// An RTMP or RTMPS ingest address. The stream key is a credential of the operator's channel.
struct StreamTarget {
    QString serverUrl;  // "server_url"
    QString streamKey;  // "stream_key"

    static std::optional<StreamTarget> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The text before the first "://" in lower case; "rtmp" when there is none.
    QString scheme() const;
    // The address without the scheme, cut before the first "/", "?" or "#", without any
    // "user:secret@" credentials, then cut before the port's ":" ("[::1]" keeps its brackets).
    // Safe to show: never the user name or a secret written into the address.
    QString host() const;
    // The scheme is "rtmp" or "rtmps".
    bool isSupported() const;
    // Address and key are both non-empty after trimming.
    bool isComplete() const;

    bool operator==(const StreamTarget&) const = default;
};

// The encoder settings a channel prescribes.
struct EncodingCaps {
    int width = 1280;
    int height = 720;
    int fps = 30;
    int videoKbps = 2500;
    int maxVideoKbps = 3000;
    int audioKbps = 128;
    int keyframeSec = 2;

    static std::optional<EncodingCaps> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // "<height>p<fps> · <videoKbps> kbps", for example "720p30 · 2500 kbps".
    QString label() const;

    bool operator==(const EncodingCaps&) const = default;
};

// A panel channel, or the manual destination (id -1, `manual` true).
struct Channel {
    qint64 id = 0;
    QString name;
    QString slug;
    StreamTarget target;
    EncodingCaps encoding;
    std::optional<QString> logoUrl;
    std::optional<QString> watchUrl;
    std::optional<QString> status;
    std::optional<QString> plan;
    std::optional<QString> role;
    std::optional<QString> timezone;
    bool liveOnly = false;
    bool onAir = false;
    bool liveNow = false;
    qint64 viewers = 0;
    bool recordLive = false;
    bool canGoLive = true;
    std::optional<QString> keyHint;
    bool manual = false;

    static std::optional<Channel> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The manual destination: named after the target's host when `name` is empty.
    static Channel makeManual(const QString& name, const StreamTarget& target);

    // The operator-facing label of `role`.
    QString roleLabel() const;

    bool operator==(const Channel&) const = default;
};

// An extra streaming destination of the studio model.
struct Destination {
    QString id;
    QString name;
    StreamTarget target;
    bool enabled = true;
    QString platform = QStringLiteral("custom");  // "youtube", "facebook", "twitch" or "custom"

    static std::optional<Destination> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const Destination&) const = default;
};

using DestinationPtr = std::shared_ptr<Destination>;

// The signed-in panel user.
struct AppUser {
    qint64 id = 0;
    QString name;
    QString email;
    QString locale = QStringLiteral("en");

    static std::optional<AppUser> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const AppUser&) const = default;
};
