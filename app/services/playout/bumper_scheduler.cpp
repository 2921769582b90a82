/*
 * Decides on each tick which bumpers are due, queues their ids and feeds their clips one by one to
 * the jingle player or the media deck. tick() first brings its tables in line with the library,
 * then either moves the playing bumper along or queues the due ones. playing_ marks the bumper
 * that holds the players, and clips_ holds what it still has to play. Scheduled firings and
 * previews share both, so their ends are handled by the same branch of tick().
 */
#include "services/playout/bumper_scheduler.h"

#include "hollin_bindings/hollin_enums.h"
#include "services/engine/native_core.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_item.h"
#include "services/playout/playout_control.h"

BumperScheduler::BumperScheduler(BumperLibrary& bumpers, Clock& clock, PlayoutControl& playout, BumperHooks hooks,
                                 std::optional<quint64> randomSeed, QObject* parent)
    : QObject(parent),
      bumpers_(bumpers),
      clock_(clock),
      playout_(playout),
      hooks_(std::move(hooks)),
      random_(randomSeed.value_or(std::random_device{}())) {}

BumperHooks BumperScheduler::coreJingle(NativeCore& core, std::function<bool()> isLive, std::function<void()> notify) {
    return BumperHooks{
        std::move(isLive),
        [&core] { return core.jingleState(); },
        [&core](const QString& path) { return core.jinglePlay(path) == 0; },
        std::move(notify),
    };
}

bool BumperScheduler::jinglePlaying() const { return hooks_.jingleState() == DeckState::playing; }

void BumperScheduler::tick() {
    const QDateTime now = clock_.now();
    const QList<BumperPtr> all = bumpers_.bumpers();
    QSet<QString> ids;
    for (const BumperPtr& b : all) ids.insert(b->id);
    // keys() returns a copy, which is why entries can be removed inside the loop.
    for (const QString& id : nextDue_.keys())
        if (!ids.contains(id)) nextDue_.remove(id);
    for (const QString& id : intervals_.keys())
        if (!ids.contains(id)) intervals_.remove(id);
    queue_.removeIf([&](const QString& id) { return !ids.contains(id); });

    for (const BumperPtr& b : all) {
        if (b->enabled) {
            // intervals_ remembers the interval each due time was worked out from. A new,
            // re-enabled or changed bumper starts a full interval from now: changed from 15 to 5
            // minutes at 10:00, it is due at 10:05.
            if (!intervals_.contains(b->id) || intervals_.value(b->id) != b->intervalMinutes) {
                nextDue_.insert(b->id, now.addSecs(qint64(b->intervalMinutes) * 60));
                intervals_.insert(b->id, b->intervalMinutes);
            }
        } else {
            nextDue_.remove(b->id);
            intervals_.remove(b->id);
        }
    }

    if (playing_) {
        const DeckState jingle = hooks_.jingleState();
        // A clip may be on either player, so both must be finished before the next one starts.
        if ((jingle == DeckState::stopped || jingle == DeckState::ended) && !playout_.bumperVideo()) {
            if (!clips_.isEmpty()) {
                playClip(clips_.takeFirst());
            } else {
                playing_.reset();
                hooks_.notify();
                startNextQueued();
            }
        }
        // Due times are not looked at while a bumper plays; one that passes meanwhile is picked up
        // by a later tick.
        return;
    }
    // A jingle started elsewhere also holds back due bumpers, without losing their due times.
    if (jinglePlaying()) return;
    const bool live = hooks_.isLive && hooks_.isLive();
    for (const BumperPtr& b : all) {
        if (!b->enabled || !nextDue_.contains(b->id)) continue;
        if (now < nextDue_.value(b->id)) continue;
        // The due time is left in the past, so the bumper fires on the first free tick after the
        // broadcast goes live.
        if (b->onlyWhenLive && !live) continue;
        // The next interval counts from the moment of queueing, not from the end of play, and an
        // id waits in the queue only once.
        nextDue_.insert(b->id, now.addSecs(qint64(b->intervalMinutes) * 60));
        if (!queue_.contains(b->id)) queue_.append(b->id);
    }
    startNextQueued();
}

void BumperScheduler::startNextQueued() {
    if (queue_.isEmpty() || playing_ || jinglePlaying()) return;
    const QString id = queue_.takeFirst();
    BumperPtr bumper;
    for (const BumperPtr& b : bumpers_.bumpers())
        if (b->id == id) bumper = b;
    // The id has already left the queue, so a bumper without clips is dropped until its next due
    // time.
    if (!bumper || bumper->clips.isEmpty()) return;
    // Set before playClip, which needs it to emit clipStarted.
    playing_ = id;
    if (bumper->mode == BumperPlayMode::random) {
        clips_.clear();
        // Both bounds are inclusive, hence size minus one; the check for empty clips above keeps
        // the range valid.
        std::uniform_int_distribution<qsizetype> pick(0, bumper->clips.size() - 1);
        playClip(bumper->clips.at(pick(random_)));
    } else {
        // The remaining clips wait in clips_, and tick() takes the next one whenever the players
        // fall idle.
        clips_ = bumper->clips;
        playClip(clips_.takeFirst());
    }
    hooks_.notify();
}

void BumperScheduler::playClip(const QString& path) {
    if (playing_) emit clipStarted(*playing_, path);
    if (MediaItem::isVideoPath(path)) {
        // A clip that does not open is skipped; the next tick goes on with the bumper.
        playout_.playBumperVideo(path);
        return;
    }
    hooks_.playJingle(path);
}

// Leaves the due times and the queue alone, so a preview does not shift the schedule. In "all"
// mode only the first clip plays.
std::optional<QString> BumperScheduler::previewBumper(const BumperPtr& bumper) {
    if (!bumper || bumper->clips.isEmpty()) return kNoClips;
    if (playing_ || jinglePlaying()) return kBusy;
    playing_ = bumper->id;
    // With nothing left in clips_, tick() ends the preview after its single clip.
    clips_.clear();
    if (bumper->mode == BumperPlayMode::random) {
        std::uniform_int_distribution<qsizetype> pick(0, bumper->clips.size() - 1);
        playClip(bumper->clips.at(pick(random_)));
    } else {
        playClip(bumper->clips.first());
    }
    hooks_.notify();
    return std::nullopt;
}

std::optional<QDateTime> BumperScheduler::nextDue(const BumperPtr& bumper) const {
    if (!bumper || !nextDue_.contains(bumper->id)) return std::nullopt;
    return nextDue_.value(bumper->id);
}
