// The bumper schedule: every enabled bumper fires one interval after it was enabled (or its
// interval changed, or the application started) and then every interval; due bumpers wait in a
// first-in first-out queue and play one at a time. Audio clips play on the jingle player over
// the programme; video clips take the media deck over the whole canvas and hand it back.
// Schedules live in memory only.
#pragma once

#include "services/engine/clock.h"
#include "services/playout/bumper.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <random>

// Declared rather than included, as in playout_control.h.
enum class DeckState;
class BumperLibrary;
class NativeCore;
class PlayoutControl;

struct BumperHooks {
    // The broadcast is live.
    std::function<bool()> isLive;
    // The jingle player's state and a start on it (false when the core refuses the file).
    std::function<DeckState()> jingleState;
    std::function<bool(const QString& path)> playJingle;
    std::function<void()> notify;
};

class BumperScheduler : public QObject {
    Q_OBJECT
public:
    static inline const QString kNoClips = QStringLiteral("Add at least one clip first.");
    static inline const QString kBusy = QStringLiteral("A bumper is already playing — try again in a moment.");

    BumperScheduler(BumperLibrary& bumpers, Clock& clock, PlayoutControl& playout, BumperHooks hooks,
                    std::optional<quint64> randomSeed = std::nullopt, QObject* parent = nullptr);

    // Every 200 ms.
    void tick();
    // Plays one clip of the bumper now; none, or why not.
    std::optional<QString> previewBumper(const BumperPtr& bumper);

    std::optional<QDateTime> nextDue(const BumperPtr& bumper) const;
    const std::optional<QString>& playingBumper() const { return playing_; }
    const QStringList& queue() const { return queue_; }

    // The jingle player of `core`.
    static BumperHooks coreJingle(NativeCore& core, std::function<bool()> isLive, std::function<void()> notify);

signals:
    void clipStarted(const QString& bumperId, const QString& path);

private:
    void startNextQueued();
    void playClip(const QString& path);
    bool jinglePlaying() const;

    BumperLibrary& bumpers_;
    Clock& clock_;
    PlayoutControl& playout_;
    BumperHooks hooks_;
    QHash<QString, QDateTime> nextDue_;
    QHash<QString, int> intervals_;
    QStringList queue_;
    QStringList clips_;
    std::optional<QString> playing_;
    std::mt19937_64 random_;
};
