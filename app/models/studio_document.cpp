#include "models/studio_document.h"

#include "models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Decodes the list under `key` with `decode`, appending each record as soon as it is read.
// False when the reading has to stop (the list or one of its records cannot be read).
template <typename Record, typename Decode>
bool readList(const QJsonObject& root, const QString& key, QList<std::shared_ptr<Record>>& out, Decode decode) {
    const auto list = json_fields::array(root, key);
    if (list.wrongType) return false;
    if (!list.value) return true;
    for (const QJsonValue& v : *list.value) {
        if (!v.isObject()) return false;
        std::optional<Record> record = decode(v.toObject());
        if (!record) return false;
        out.append(std::make_shared<Record>(std::move(*record)));
    }
    return true;
}

bool readId(const QJsonObject& root, const QString& key, std::optional<QString>& out) {
    const auto f = json_fields::text(root, key);
    if (f.wrongType) return false;
    out = f.value;
    return true;
}

}  // namespace

StudioDocument StudioDocument::decode(const QString& text) {
    StudioDocument doc;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) return doc;
    const QJsonObject root = json.object();

    if (!readList<SourceDef>(root, "sources", doc.sources, &SourceDef::fromJson)) return doc;
    if (!readList<SceneDef>(root, "scenes", doc.scenes, &SceneDef::fromJson)) return doc;
    if (!readList<Destination>(root, "destinations", doc.destinations, &Destination::fromJson)) return doc;
    if (!readId(root, "program", doc.program)) return doc;
    readId(root, "preview", doc.preview);
    return doc;
}

QString StudioDocument::encode(const QHash<QString, QString>& keptStreamKeys) const {
    QJsonArray sourceList;
    for (const SourcePtr& s : sources) sourceList.append(s->toJson());
    QJsonArray sceneList;
    for (const ScenePtr& s : scenes) sceneList.append(s->toJson());
    QJsonArray destinationList;
    for (const DestinationPtr& d : destinations) {
        QJsonObject json = d->toJson();
        QJsonObject target;
        target.insert("server_url", d->target.serverUrl);
        const auto kept = keptStreamKeys.constFind(d->id);
        if (kept != keptStreamKeys.constEnd()) target.insert("stream_key", kept.value());
        json.insert("target", target);
        destinationList.append(json);
    }
    QJsonObject root;
    root.insert("sources", sourceList);
    root.insert("scenes", sceneList);
    root.insert("destinations", destinationList);
    root.insert("program", json_fields::optionalText(program));
    root.insert("preview", json_fields::optionalText(preview));
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}
