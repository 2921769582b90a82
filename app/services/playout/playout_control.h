// The engine's playout: plays the active playlist's clips and stills on the media deck into the
// studio's "Video file" source, holds stills for their time, honours in- and out-points,
// advances when an item ends, keeps the channel running around the clock (24/7 playout) and
// hands the deck to bumper videos and back.
//
// A file that cannot be played never stops the playout: an automatic play that fails is logged
// and the next item is tried, at most once per item of the playlist; when none of them plays the
// deck stops with `message()` saying so, and 24/7 playout waits for the operator or for new items
// instead of trying again every poll.
#pragma once

#include "services/engine/clock.h"
#include "services/engine/graphics_output.h"
#include "services/playout/import_result.h"
#include "services/playout/media_item.h"
#include "services/playout/playout_hooks.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The core binding's player state, declared rather than included: its enumerations and the
// studio model's share a name, and headers seen by the meta-object compiler meet in one unit.
enum class DeckState;
class MediaDeck;
class AppSettings;
class MediaLibrary;
class PlaylistLibrary;
class Playlist;

class PlayoutControl : public QObject {
    Q_OBJECT
public:
    // Answer of the operations a person starts: none, or the text to show.
    using Answer = std::optional<QString>;

    static inline const QString kNoDeckSource = QStringLiteral("Add a \"Video file\" source first.");
    static inline const QString kEmptyPlaylist = QStringLiteral("Add some videos or images to the playlist first.");
    static inline const QString kNothingPlayable =
        QStringLiteral("None of the items in the playlist can be played. Check the files and press play again.");

    PlayoutControl(PlaylistLibrary& playlists, MediaLibrary& mediaLibrary, AppSettings& settings,
                   Clock& clock, MediaDeck& deck, GraphicsOutput& output, PlayoutHooks hooks,
                   QObject* parent = nullptr);
    ~PlayoutControl() override;

    QFuture<Answer> play(MediaItemPtr item = nullptr);
    void pause();
    QFuture<Answer> togglePlay();
    QFuture<Answer> next();
    QFuture<Answer> previous();
    void seek(double seconds);
    void stop();
    QFuture<ImportResult> importFiles(const QStringList& paths);

    // Every 200 ms.
    void pollDeck();

    // Bumper videos. playBumperVideo answers whether the clip is being opened (false without a
    // deck source); when it then does not open, the interrupted item plays on from where it was.
    bool playBumperVideo(const QString& path);
    void endBumperVideo(bool resume);
    bool bumperVideo() const { return bumperVideo_; }

    MediaItemPtr currentItem() const { return current_; }
    DeckState deckState() const { return deckState_; }
    double position() const { return position_; }
    double duration() const { return duration_; }
    bool busy() const { return busy_; }
    // Why playout stopped by itself, empty while nothing went wrong.
    const QString& message() const { return message_; }

    static QString cannotPlayText(const QString& path);
    static QString cannotOpenText(const QString& path);

private:
    std::shared_ptr<Playlist> playlist() const;
    // The item ended (its end, its out-point or its hold time).
    void onItemEnded();
    // Plays `item` automatically; on failure logs it and moves on through the playlist.
    QFuture<void> playAutomatically(MediaItemPtr item, int attemptsLeft);
    QFuture<void> advanceAutomatically(int attemptsLeft);
    // Runs an automatic start, busy until it is done or the operator stops the deck.
    void runAutomatically(const std::function<QFuture<void>()>& run);
    void stopDeck();
    // A video start is under way: the deck shows it as playing from `position` while it opens.
    void beginOpening(double position, double duration);
    void finishStart();
    void resume(MediaItemPtr item, double seconds);
    int attemptBound() const;
    void clearHalt();

    PlaylistLibrary& playlists_;
    MediaLibrary& mediaLibrary_;
    AppSettings& settings_;
    Clock& clock_;
    MediaDeck& deck_;
    GraphicsOutput& output_;
    PlayoutHooks hooks_;

    MediaItemPtr current_;
    DeckState deckState_;  // stopped at first
    double position_ = 0.0;
    double duration_ = 0.0;
    std::unique_ptr<Timer> holdTimer_;
    std::optional<qint64> stillStartedMs_;
    bool busy_ = false;
    bool bumperVideo_ = false;
    MediaItemPtr savedItem_;
    double savedPosition_ = 0.0;
    // Numbers every start and stop, so a late open or still decode of an older start is dropped.
    quint64 starts_ = 0;
    // A video start waits for its open: pause and seek given meanwhile apply when it lands.
    bool opening_ = false;
    quint64 runs_ = 0;  // numbers the automatic starts
    bool startPaused_ = false;
    std::optional<double> pendingSeek_;
    QString message_;
    // Set when automatic playout found nothing playable: 24/7 waits until the operator acts or
    // the playlist's items change.
    std::weak_ptr<Playlist> haltedPlaylist_;
    qsizetype haltedItemCount_ = -1;
};
