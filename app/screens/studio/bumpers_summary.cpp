/*
 * Makes one pass over the bumpers to count the enabled ones and find the next one due, then words
 * the card's two lines from that. The current time and the due times come in as arguments, so no
 * clock or schedule is read here.
 */
#include "screens/studio/bumpers_summary.h"

#include "ui/kit/formats.h"
#include "ui/text/strings.h"

namespace studio {

BumpersSummary bumpersSummary(const QList<BumperPtr>& bumpers,
                              const std::function<std::optional<QDateTime>(const BumperPtr&)>& nextDue,
                              const QDateTime& now) {
    BumpersSummary s;
    int enabled = 0;
    BumperPtr soonest;
    QDateTime soonestAt;
    for (const BumperPtr& b : bumpers) {
        // A disabled bumper stays in the total but cannot be the next one: three bumpers with one
        // disabled read "2 active · 3 total".
        if (!b->enabled) continue;
        ++enabled;
        // An empty `nextDue` leaves every bumper unscheduled and the detail on its hint; calling
        // an empty std::function would throw.
        const std::optional<QDateTime> due = nextDue ? nextDue(b) : std::nullopt;
        if (!due) continue;
        if (!soonest || *due < soonestAt) {  // strictly earlier: the first in order wins a tie
            soonest = b;
            soonestAt = *due;
        }
    }
    s.headline = bumpers.isEmpty() ? t("No bumpers yet")
                                   : t("%1 active · %2 total").arg(enabled).arg(bumpers.size());
    s.detail = soonest ? soonest->name + QLatin1Char(' ') + ui::fmtCountdown(now.msecsTo(soonestAt))
                       : t("Station idents on a timer, e.g. every 15 minutes");
    return s;
}

bool bumperPlaying(const std::optional<QString>& playingBumper, DeckState jingleState) {
    return playingBumper.has_value() || jingleState == DeckState::playing;
}

}  // namespace studio
