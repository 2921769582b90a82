// The kinds of studio source, stored by name, with their default names, the icons that mark them
// and the configuration a newly added source of each kind starts with.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

enum class SourceType {
    camera,
    screen,
    mediaDeck,
    image,
    color,
    holding,
    lowerThird,
    ticker,
    clock,
    logo,
    presenter,
    remoteCamera,
};

// Every type in position order.
const QList<SourceType>& allSourceTypes();

// The stored name ("camera", "mediaDeck", ...).
QString sourceTypeName(SourceType type);

// The type stored under `name`, or none for a name that is not one of the twelve.
std::optional<SourceType> sourceTypeFromName(const QString& name);

// The English label, which is also the default name of a new or unnamed source ("Camera", ...).
QString sourceTypeLabel(SourceType type);

// The Material icon that marks the type wherever sources are shown (lists, sheets, scene tiles).
QString sourceTypeIcon(SourceType type);

// lowerThird, ticker, clock and logo: drawn on the overlay scene over every scene.
bool isOverlayType(SourceType type);

// The configuration a new source of the type gets when the operator adds it.
QJsonObject newSourceConfig(SourceType type);
