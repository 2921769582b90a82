// What the sources screen lists and what each card's status line says.
#pragma once

#include "models/source_def.h"

#include <QHash>
#include <QList>
#include <QString>

// The studio's picture sources in library order: every source but the overlay graphics (lower
// thirds, tickers, clocks and logos are edited from the overlays screen).
QList<SourcePtr> listedSources(const QList<SourcePtr>& sources);

// Cameras, screen captures and phone cameras run and stop; their cards carry a switch.
bool hasRunSwitch(SourceType type);

struct StatusLine {
    QString text;
    bool error = false;  // drawn in the danger colour; otherwise muted
};

// The engine's error for the source first; then "Running" or "Stopped" for the kinds that run;
// otherwise the type's label (looked up).
StatusLine sourceStatusLine(const SourceDef& source, bool running, const QHash<QString, QString>& errors);
