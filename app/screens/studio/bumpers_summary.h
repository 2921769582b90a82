// The bumpers card's two lines and its "PLAYING" pill, decided without widgets.
#pragma once

#include "hollin_bindings/hollin_enums.h"
#include "services/playout/bumper.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace studio {

struct BumpersSummary {
    QString headline;  // "<n> active · <m> total" or "No bumpers yet"
    QString detail;    // the next enabled bumper and its countdown, or the hint
};

// `nextDue` answers a bumper's next due time (none when it is not scheduled).
BumpersSummary bumpersSummary(const QList<BumperPtr>& bumpers,
                              const std::function<std::optional<QDateTime>(const BumperPtr&)>& nextDue,
                              const QDateTime& now);

// A bumper plays while the engine names one or the jingle player plays.
bool bumperPlaying(const std::optional<QString>& playingBumper, DeckState jingleState);

}  // namespace studio
