#include "models/source_def.h"

#include "models/json_fields.h"

#include <QRandomGenerator>

#include <chrono>
#include <limits>

SourceDef::SourceDef(const QString& id, const QString& name, SourceType type, QJsonObject config)
    : id(id), type(type), config(std::move(config)) {
    setName(name);
}

void SourceDef::setName(const QString& name) {
    const QString trimmed = name.trimmed();
    name_ = trimmed.isEmpty() ? sourceTypeLabel(type) : trimmed;
}

qint64 sourceConfigWhole(const QJsonValue& value) {
    const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
    if (exact != std::numeric_limits<qint64>::min()) return exact;
    return json_fields::truncateToWhole(value.toDouble());
}

std::optional<SourceDef> SourceDef::fromJson(const QJsonObject& json) {
    const auto id = json_fields::text(json, "id");
    const auto typeName = json_fields::text(json, "type");
    const auto name = json_fields::text(json, "name");
    const auto config = json_fields::object(json, "config");
    if (id.wrongType || typeName.wrongType || name.wrongType || config.wrongType) return std::nullopt;

    // An unknown or missing type loads as a colour card with its other fields intact.
    const SourceType type = sourceTypeFromName(typeName.value.value_or(QString())).value_or(SourceType::color);
    SourceDef source(id.value.value_or(QString()), QString(), type, config.value.value_or(QJsonObject()));
    // The stored name is kept as it is; only the operator's renames go through setName.
    source.name_ = name.value.value_or(QString());
    return source;
}

QJsonObject SourceDef::toJson() const {
    QJsonObject json;
    json.insert("id", id);
    json.insert("type", sourceTypeName(type));
    json.insert("name", name_);
    json.insert("config", config);
    return json;
}

QString SourceDef::newId() {
    qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Ids made on one thread never share their time part, so they never collide.
    static thread_local qint64 lastMicros = 0;
    if (micros <= lastMicros) micros = lastMicros + 1;
    lastMicros = micros;
    const int tail = static_cast<int>(QRandomGenerator::global()->bounded(999));
    return QString::number(micros, 36) + QString::number(tail);
}
