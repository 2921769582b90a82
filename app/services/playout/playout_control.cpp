/*
 * Runs one item at a time on the media deck, either a video opened by the deck's worker or a still
 * decoded in the background and held by a timer. A start takes a number from starts_, and a result
 * landing under an older number is discarded. pollDeck() reads the deck back, notices out points
 * and ends, and starts the playlist by itself in round-the-clock mode. Automatic starts go through
 * runAutomatically(), which holds busy_ so that the poll does not begin a second one meanwhile.
 * Bumper videos borrow the deck and save the interrupted item for later.
 */
#include "services/playout/playout_control.h"

#include "services/engine/drop_timer.h"
#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "hollin_bindings/hollin_enums.h"
#include "services/playout/media_deck.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist.h"
#include "services/playout/playlist_library.h"
#include "services/store/diagnostics.h"
#include "services/store/settings.h"
#include "services/work/work_pools.h"

#include <QFileInfo>
#include <QFuture>
#include <algorithm>
#include <cmath>

namespace {

QFuture<PlayoutControl::Answer> answer(PlayoutControl::Answer value) {
    return QtFuture::makeReadyFuture(std::move(value));
}

// A clip item for a bumper's video: on the deck only while the bumper plays.
MediaItemPtr transientClip(const QString& path) {
    auto item = std::make_shared<MediaItem>();
    item->path = path;
    item->title = MediaItem::titleFromFile(path);
    return item;
}

}  // namespace

// The state gets its first value here because the header only declares DeckState, without its
// enumerators. The notify and syncOverlayScene hooks are called untested and must be set; the
// others may be empty.
PlayoutControl::PlayoutControl(PlaylistLibrary& playlists, MediaLibrary& mediaLibrary, AppSettings& settings,
                               Clock& clock, MediaDeck& deck, GraphicsOutput& output, PlayoutHooks hooks,
                               QObject* parent)
    : QObject(parent),
      playlists_(playlists),
      mediaLibrary_(mediaLibrary),
      settings_(settings),
      clock_(clock),
      deck_(deck),
      output_(output),
      hooks_(std::move(hooks)),
      deckState_(DeckState::stopped) {}

PlayoutControl::~PlayoutControl() = default;

QString PlayoutControl::cannotPlayText(const QString& path) {
    return QStringLiteral("Cannot play \"%1\" (unsupported or missing file).").arg(fileNameOfPath(path));
}

QString PlayoutControl::cannotOpenText(const QString& path) {
    return QStringLiteral("Cannot open \"%1\".").arg(fileNameOfPath(path));
}

PlaylistPtr PlayoutControl::playlist() const { return playlists_.active(); }

// An empty answer means the item started, or that a newer start or a stop replaced this one; a
// text means it failed. Without an item the playlist's current one is taken, or else its first. A
// given item also becomes the playlist's current one if the list holds it; otherwise it plays
// without moving the list.
QFuture<PlayoutControl::Answer> PlayoutControl::play(MediaItemPtr item) {
    const std::optional<int> slot = hooks_.deckSlot ? hooks_.deckSlot() : std::nullopt;
    if (!slot) return answer(kNoDeckSource);
    const PlaylistPtr list = playlist();
    if (!item) {
        item = list ? list->current() : nullptr;
        if (!item && list) item = list->jumpTo(0);
    } else if (list) {
        const qsizetype index = list->items().indexOf(item);
        if (index >= 0) list->jumpTo(int(index));
    }
    if (!item) return answer(kEmptyPlaylist);

    // A paused still is left out: pause() dropped its timer, so it is decoded again further down
    // and held for its full time.
    if (item == current_ && deckState_ == DeckState::paused && !item->image) {
        if (opening_) {
            startPaused_ = false;
        } else {
            deck_.play();
        }
        deckState_ = DeckState::playing;
        hooks_.notify();
        return answer(std::nullopt);
    }
    if (item == current_ && deckState_ == DeckState::ended && !item->image && !opening_ && !bumperVideo_ &&
        deck_.path() == item->path) {
        // The clip that has just ended starts over (a playlist of one that repeats, or play
        // pressed again): the open file goes back to its in point instead of being opened anew,
        // which would cost a new decoder and a gap in the picture.
        dropTimer(holdTimer_);
        ++starts_;
        startPaused_ = false;
        pendingSeek_.reset();
        deck_.seek(item->in);
        deck_.setLoop(item->loop);
        deck_.play();
        deckState_ = DeckState::playing;
        position_ = item->in;
        finishStart();
        return answer(std::nullopt);
    }
    dropTimer(holdTimer_);
    // Choosing another item ends the bumper without bringing the interrupted item back, because
    // this start takes the deck.
    if (bumperVideo_) endBumperVideo(false);
    current_ = item;
    const quint64 start = ++starts_;
    opening_ = false;

    if (!item->image) {
        // The file opens on the deck's worker; until it has, the deck shows the item as starting.
        beginOpening(item->in, item->duration.value_or(0.0));
        return deck_.open(*slot, item->path)
            .then(this, [this, item, start, list](const MediaDeck::Opened& opened) -> Answer {
                // A replaced start answers with no failure, so automatic playout does not take it
                // for a bad file and skip on.
                if (start != starts_) return std::nullopt;  // a newer start or a stop took over
                opening_ = false;
                deck_.takeOpened(opened);
                if (opened.result != MediaDeck::OpenResult::opened) {
                    // The core closed whatever played before: nothing is on the deck now.
                    stopDeck();
                    return cannotPlayText(item->path);
                }
                // A seek made while the file was opening wins over the in point: with an in point
                // of 5 and a seek to 42 playback begins at 42, without the seek at 5.
                const double from = pendingSeek_.value_or(item->in);
                if (from > 0) deck_.seek(from);
                deck_.setLoop(item->loop);
                if (startPaused_) {
                    deckState_ = DeckState::paused;
                } else {
                    deck_.play();
                    deckState_ = DeckState::playing;
                }
                position_ = from;
                duration_ = deck_.duration();
                // A length learnt from the open file is stored in the item if it had none, in the
                // list that was active when this start began and only if that list still holds the
                // item.
                if ((!item->duration || *item->duration <= 0) && duration_ > 0 && list &&
                    list->items().contains(item))
                    list->updateItem(item, std::nullopt, duration_);
                finishStart();
                return std::nullopt;
            });
    }

    deck_.stop();
    const int largest = std::max(hooks_.canvasWidth ? hooks_.canvasWidth() : 1920, 1920);
    return OverlayRenderer::decodeImageAsync(item->path, largest)
        .then([](std::optional<RgbaImage> image) {
            if (image) overlay::premultipliedToStraight(image->rgba);
            return image;
        })
        .then(this, [this, item, start](const std::optional<RgbaImage>& image) -> Answer {
            if (start != starts_) return std::nullopt;  // a newer start took over
            // The deck source may have gone away during the decode, so its slot is asked for
            // again.
            const std::optional<int> deck = hooks_.deckSlot ? hooks_.deckSlot() : std::nullopt;
            if (!image || !deck) {
                stopDeck();
                return cannotOpenText(item->path);
            }
            output_.push(*deck, image->rgba, image->w, image->h);
            deckState_ = DeckState::playing;
            duration_ = item->hold.value_or(settings_.imageHold);
            position_ = 0.0;
            stillStartedMs_ = clock_.elapsedMs();
            holdTimer_ = clock_.makeTimer(Qt::PreciseTimer);
            connect(holdTimer_.get(), &Timer::timeout, this, [this] { onItemEnded(); });
            // This timer, not the poll, ends a still; a hold of 7.5 seconds becomes 7500 ms.
            holdTimer_->startOnce(int(std::lround(duration_ * 1000)));
            finishStart();
            return std::nullopt;
        });
}

void PlayoutControl::finishStart() {
    message_.clear();
    if (hooks_.previewDeckScene) hooks_.previewDeckScene();
    if (hooks_.pushTitle) hooks_.pushTitle();
    if (hooks_.applyWakelock) hooks_.applyWakelock();
    hooks_.notify();
}

void PlayoutControl::beginOpening(double position, double duration) {
    opening_ = true;
    startPaused_ = false;
    pendingSeek_.reset();
    deckState_ = DeckState::playing;
    position_ = position;
    duration_ = duration;
    hooks_.notify();
}

// Leaves message_ alone, so a halt can set its text first and have it shown by the notification
// sent here.
void PlayoutControl::stopDeck() {
    ++starts_;  // a start still opening is dropped when it lands
    opening_ = false;
    dropTimer(holdTimer_);
    stillStartedMs_.reset();
    deck_.stop();
    current_ = nullptr;
    deckState_ = DeckState::stopped;
    position_ = 0.0;
    hooks_.notify();
}

// During an opening the pause is only noted, and the file stays paused when it lands. A paused
// still loses its timer, so nothing moves it on by itself.
void PlayoutControl::pause() {
    if (opening_) {
        startPaused_ = true;
    } else if (current_ && current_->image) {
        dropTimer(holdTimer_);
    } else {
        deck_.pause();
    }
    deckState_ = DeckState::paused;
    hooks_.notify();
}

QFuture<PlayoutControl::Answer> PlayoutControl::togglePlay() {
    if (deckState_ == DeckState::playing) {
        pause();
        return answer(std::nullopt);
    }
    // A press by the operator lifts the halt, and play() then picks the playlist's current item,
    // which resumes if it is the paused clip.
    clearHalt();
    return play();
}

QFuture<PlayoutControl::Answer> PlayoutControl::next() {
    clearHalt();
    const PlaylistPtr list = playlist();
    const MediaItemPtr item = list ? list->advance(true) : nullptr;
    return item ? play(item) : answer(std::nullopt);
}

QFuture<PlayoutControl::Answer> PlayoutControl::previous() {
    clearHalt();
    // A clip at 7.5 seconds goes back to its in point, while one at 3 seconds gives way to the
    // previous item; a still steps back at any position.
    if (position_ > 4.0 && (!current_ || !current_->image)) {
        seek(current_ ? current_->in : 0.0);
        return answer(std::nullopt);
    }
    const PlaylistPtr list = playlist();
    const MediaItemPtr item = list ? list->previous() : nullptr;
    return item ? play(item) : answer(std::nullopt);
}

void PlayoutControl::seek(double seconds) {
    if (current_ && current_->image) return;
    if (opening_) {
        pendingSeek_ = seconds;
    } else {
        deck_.seek(seconds);
    }
    position_ = seconds;
    hooks_.notify();
}

void PlayoutControl::stop() {
    // An automatic start still opening is over: the next poll may start again.
    ++runs_;
    busy_ = false;
    stopDeck();
}

void PlayoutControl::runAutomatically(const std::function<QFuture<void>()>& run) {
    // Only the newest run may clear busy_. If run 3 is cut off by stop(), which moves the count to
    // 4, and the poll starts run 5, the late end of run 3 does not match and run 5 stays busy.
    const quint64 number = ++runs_;
    busy_ = true;
    run().then(this, [this, number] {
        if (number == runs_) busy_ = false;
    });
}

void PlayoutControl::pollDeck() {
    if (busy_) return;
    if (!current_) {
        const PlaylistPtr list = playlist();
        if (!settings_.schedPlayout || !list || list->isEmpty() || deckState_ != DeckState::stopped || bumperVideo_)
            return;
        // After a halt with 3 items nothing is tried until the count differs, say because a fourth
        // is added, another playlist becomes active or the operator lifts the halt.
        if (haltedPlaylist_.lock() == list && haltedItemCount_ == list->items().size()) return;
        runAutomatically([this] { return playAutomatically(nullptr, attemptBound()); });
        return;
    }
    if (!current_->image) {
        if (opening_ || deck_.busy()) return;  // the player answers once the worker is done
        deck_.poll();
        const DeckState before = deckState_;
        const bool moved = std::abs(deck_.position() - position_) >= 0.2;
        deckState_ = deck_.state();
        position_ = deck_.position();
        duration_ = deck_.duration();
        // No out point, or one of zero or less, means the clip runs to its end. With an out point
        // of 30 the first poll that reads 30 or more ends the item.
        if (deckState_ == DeckState::playing && current_->out && *current_->out > 0 && position_ >= *current_->out) {
            onItemEnded();
            return;
        }
        if (deckState_ == DeckState::ended && before == DeckState::playing) {
            onItemEnded();
            return;
        }
        if (moved || before != deckState_) hooks_.notify();
        return;
    }
    // A still has no player to ask, so its position comes from the clock: started at 5000 ms and
    // polled at 7500 ms it stands at 2.5 seconds.
    if (deckState_ == DeckState::playing && stillStartedMs_) position_ = double(clock_.elapsedMs() - *stillStartedMs_) / 1000.0;
}

void PlayoutControl::onItemEnded() {
    if (busy_) return;
    if (bumperVideo_) {
        endBumperVideo(true);
        return;
    }
    runAutomatically([this] { return advanceAutomatically(attemptBound()); });
}

int PlayoutControl::attemptBound() const {
    const PlaylistPtr list = playlist();
    return std::max<int>(1, list ? int(list->items().size()) : 1);
}

QFuture<void> PlayoutControl::advanceAutomatically(int attemptsLeft) {
    const PlaylistPtr list = playlist();
    const MediaItemPtr next = list ? list->advance() : nullptr;
    if (!next) {
        stopDeck();
        return QtFuture::makeReadyFuture();
    }
    return playAutomatically(next, attemptsLeft);
}

// Each failure moves one item on through advanceAutomatically(), which calls back here. With three
// unplayable items the count goes 3, 2, 1 and the third failure halts. unwrap() flattens the
// nested futures, so the returned one finishes when the whole chain has, and busy_ holds until
// then.
QFuture<void> PlayoutControl::playAutomatically(MediaItemPtr item, int attemptsLeft) {
    return play(item)
        .then(this,
              [this, attemptsLeft](const Answer& failure) -> QFuture<void> {
                  if (!failure) return QtFuture::makeReadyFuture();
                  dlog(QStringLiteral("playout: skipped: %1").arg(*failure));
                  if (attemptsLeft <= 1) {
                      const PlaylistPtr list = playlist();
                      haltedPlaylist_ = list;
                      haltedItemCount_ = list ? list->items().size() : -1;
                      message_ = kNothingPlayable;
                      dlog(QStringLiteral("playout: stopped: %1").arg(message_));
                      stopDeck();
                      return QtFuture::makeReadyFuture();
                  }
                  return advanceAutomatically(attemptsLeft - 1);
              })
        .unwrap();
}

void PlayoutControl::clearHalt() {
    haltedPlaylist_.reset();
    haltedItemCount_ = -1;
}

QFuture<ImportResult> PlayoutControl::importFiles(const QStringList& paths) {
    struct Prepared {
        QList<MediaItemPtr> items;
        int rejected = 0;
    };
    // The worker gets a copy of the paths and the deck pointer but not this object, so playout
    // state stays on its own thread.
    const MediaDeck* deck = &deck_;
    return work::inBackground([paths, deck] {
               Prepared prepared;
               for (const QString& path : paths) {
                   const bool video = MediaItem::isVideoPath(path);
                   if ((!video && !MediaItem::isImagePath(path)) || !QFileInfo(path).isFile()) {
                       ++prepared.rejected;
                       continue;
                   }
                   std::optional<double> probed;
                   if (video) probed = deck->probeDuration(path);
                   prepared.items.append(std::make_shared<MediaItem>(MediaItem::imported(path, probed)));
               }
               return prepared;
           })
        .then(this, [this](const Prepared& prepared) {
            ImportResult result;
            result.rejected = prepared.rejected;
            // Asked for only now, so the files go to the playlist active when the checks end, not
            // when the import began.
            const PlaylistPtr list = playlist();
            if (!list) {
                result.rejected += int(prepared.items.size());
                return result;
            }
            const qsizetype before = list->items().size();
            list->add(prepared.items);
            // Counted by growth, because the list may refuse files it already has: 5 prepared
            // files and a list going from 10 to 13 give 3 added and 2 already there.
            result.added = int(list->items().size() - before);
            result.alreadyInPlaylist = int(prepared.items.size()) - result.added;
            QStringList registered;
            for (const MediaItemPtr& item : prepared.items) registered.append(item->path);
            mediaLibrary_.registerPaths(registered);
            return result;
        });
}

bool PlayoutControl::playBumperVideo(const QString& path) {
    const std::optional<int> slot = hooks_.deckSlot ? hooks_.deckSlot() : std::nullopt;
    if (!slot) return false;
    // A second bumper that cuts into a first keeps the item saved by the first, so the programme
    // item comes back and not a bumper.
    if (!bumperVideo_) {
        savedItem_ = current_;
        savedPosition_ = position_;
    }
    dropTimer(holdTimer_);
    const quint64 start = ++starts_;
    bumperVideo_ = true;
    current_ = transientClip(path);
    beginOpening(0.0, 0.0);
    deck_.open(*slot, path).then(this, [this, path, start](const MediaDeck::Opened& opened) {
        if (start != starts_) return;  // a newer start or a stop took over
        opening_ = false;
        deck_.takeOpened(opened);
        if (opened.result != MediaDeck::OpenResult::opened) {
            // Opening closed the interrupted clip: it plays on from where it was.
            dlog(QStringLiteral("playout: bumper clip skipped: %1").arg(cannotPlayText(path)));
            // Cleared before resume(), because play() would otherwise end the bumper a second
            // time.
            bumperVideo_ = false;
            MediaItemPtr saved = std::exchange(savedItem_, nullptr);
            if (saved) {
                resume(saved, savedPosition_);
            } else {
                stopDeck();
            }
            return;
        }
        // Without looping the clip reaches its end, which the poll turns into
        // endBumperVideo(true).
        deck_.setLoop(false);
        deck_.play();
        deckState_ = DeckState::playing;
        duration_ = deck_.duration();
        hooks_.syncOverlayScene();
        hooks_.notify();
    });
    return true;
}

// With false, as play() passes it, the caller starts another item itself, so the saved one is
// forgotten and the deck left alone. With true the saved item resumes, or the deck stops if there
// was none.
void PlayoutControl::endBumperVideo(bool resumeSaved) {
    bumperVideo_ = false;
    hooks_.syncOverlayScene();
    MediaItemPtr saved = std::exchange(savedItem_, nullptr);
    if (resumeSaved && saved) {
        resume(saved, savedPosition_);
    } else if (resumeSaved) {
        ++starts_;
        opening_ = false;
        deck_.stop();
        current_ = nullptr;
        deckState_ = DeckState::stopped;
    }
    hooks_.notify();
}

void PlayoutControl::resume(MediaItemPtr item, double seconds) {
    // The interrupted item's own start, not the playlist's current one.
    current_ = nullptr;
    play(item).then(this, [this, item, seconds](const Answer& failure) {
        if (failure) {
            dlog(QStringLiteral("playout: could not resume: %1").arg(*failure));
            return;
        }
        // A newer start also answers without failure, hence the test that the item is still
        // current. A saved position of 42 is sought; at 0.6 the clip just runs from its in point,
        // and a still is held for its full time again.
        if (!item->image && seconds > 1.0 && current_ == item) seek(seconds);
    });
}
