/*
 * Turns the stored studio text into model objects and back. Decoding tolerates damage: each list
 * is read record by record, and whatever fails becomes a line in `problems` while the rest is
 * kept. Encoding builds the same five root keys, but takes stream keys from the caller's map and
 * not from the destinations themselves.
 */
#include "models/studio_document.h"

#include "models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Decodes the list under `key` with `decode`, leaving out and naming in `problems` each record
// that cannot be read, and the whole list when it is not a list.
template <typename Record, typename Decode>
void readList(const QJsonObject& root, const QString& key, const QString& what, QList<std::shared_ptr<Record>>& out,
              QStringList& problems, Decode decode) {
    const auto list = json_fields::array(root, key);
    if (list.wrongType) {
        problems.append(QStringLiteral("\"%1\" is not a list").arg(key));
        return;
    }
    // An absent list is not a problem; it simply gives no records.
    if (!list.value) return;
    int index = 0;
    // The index counts every entry, including those left out, so it is the position in the stored
    // list from 0. If the second of three sources is bad, the line reads "source 1 cannot be
    // read".
    for (const QJsonValue& v : *list.value) {
        std::optional<Record> record = v.isObject() ? decode(v.toObject()) : std::nullopt;
        if (record)
            out.append(std::make_shared<Record>(std::move(*record)));
        else
            problems.append(QStringLiteral("%1 %2 cannot be read").arg(what).arg(index));
        ++index;
    }
}

// A missing or null id gives an empty `out` without a problem; a wrong type leaves `out` as it was
// and adds one.
void readId(const QJsonObject& root, const QString& key, std::optional<QString>& out, QStringList& problems) {
    const auto f = json_fields::text(root, key);
    if (f.wrongType)
        problems.append(QStringLiteral("\"%1\" is not a text").arg(key));
    else
        out = f.value;
}

}  // namespace

StudioDocument StudioDocument::decode(const QString& text) {
    StudioDocument doc;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        doc.problems.append(QStringLiteral("not JSON: ") + error.errorString());
        return doc;
    }
    if (!json.isObject()) {
        doc.problems.append(QStringLiteral("not a JSON object"));
        return doc;
    }
    const QJsonObject root = json.object();

    readList<SourceDef>(root, "sources", QStringLiteral("source"), doc.sources, doc.problems, &SourceDef::fromJson);
    int sceneIndex = 0;
    readList<SceneDef>(root, "scenes", QStringLiteral("scene"), doc.scenes, doc.problems,
                       [&](const QJsonObject& json) {
                           // Passing the counter makes SceneDef::fromJson drop bad layers and keep
                           // the scene. It starts at 0 for each scene because fromJson only adds
                           // to it.
                           int dropped = 0;
                           std::optional<SceneDef> scene = SceneDef::fromJson(json, &dropped);
                           if (dropped > 0)
                               doc.problems.append(
                                   QStringLiteral("%1 layer(s) of scene %2 cannot be read").arg(dropped).arg(sceneIndex));
                           ++sceneIndex;
                           return scene;
                       });
    readList<Destination>(root, "destinations", QStringLiteral("destination"), doc.destinations, doc.problems,
                          &Destination::fromJson);
    // The ids are taken as stored and not checked against the scenes just read, so one may name a
    // scene that was left out.
    readId(root, "program", doc.program, doc.problems);
    readId(root, "preview", doc.preview, doc.problems);
    return doc;
}

// Every pointer in the three lists must be non-null, as each is dereferenced without a check.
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
        // Looked up by destination id. Without an entry, "stream_key" is not written at all, even
        // if the destination holds a key in memory.
        const auto kept = keptStreamKeys.constFind(d->id);
        if (kept != keptStreamKeys.constEnd()) target.insert("stream_key", kept.value());
        // Replaces anything that the destination's own JSON has under "target", so only the server
        // URL and a kept key can appear there.
        json.insert("target", target);
        destinationList.append(json);
    }
    QJsonObject root;
    root.insert("sources", sourceList);
    root.insert("scenes", sceneList);
    root.insert("destinations", destinationList);
    // An unset id is written as null, which readId takes as absent on the next load.
    root.insert("program", json_fields::optionalText(program));
    root.insert("preview", json_fields::optionalText(preview));
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}
