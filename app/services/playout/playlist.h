// A playlist: the items the media deck plays, the play order over them (list order or a
// shuffle), the play position inside that order and what happens at its end.
#pragma once

#include "services/playout/media_item.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <random>
#include <vector>

// What happens at the end of the play order. Declaration order is the cycle order.
enum class RepeatMode { off, all, one };

QString repeatModeName(RepeatMode mode);
std::optional<RepeatMode> repeatModeFromName(const QString& name);

// Lives on the application's event loop; every operation runs to completion, so no locking.
// Invariants after every operation: order() holds each index of the items exactly once; while
// shuffle is off it is 0, 1, …, n-1; position() is -1 or a valid index into order().
class Playlist : public QObject {
    Q_OBJECT
public:
    // The generator used for every shuffle of this playlist. A seed makes the shuffles
    // reproducible; without one the playlist draws a fresh seed.
    using Random = std::mt19937_64;

    Playlist(QString id, QString name, RepeatMode repeatMode = RepeatMode::all,
             std::optional<quint64> randomSeed = std::nullopt);

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    // A copy of the items in list order (the items themselves are shared).
    QList<MediaItemPtr> items() const { return items_; }
    const std::vector<int>& order() const { return order_; }
    int position() const { return position_; }
    bool shuffle() const { return shuffle_; }
    RepeatMode repeatMode() const { return repeatMode_; }

    // The item at the play position, or null when no item is current.
    MediaItemPtr current() const;
    bool isEmpty() const { return items_.isEmpty(); }
    // The item an automatic advance() would make current, without changing anything; null for none.
    MediaItemPtr next() const;
    // The list index of next(), or -1.
    int nextIndex() const;
    // Seconds: stills count their own hold (0 without one); clips max(0, (out or duration) - in),
    // 0 without a duration.
    double totalDuration() const;

    // Moves to the next item under the repeat rules and answers it; null when there is none
    // (repeat off at the end of an automatic advance, or an empty playlist). A manual advance
    // wraps to the start; a wrap under shuffle (not repeat one) reshuffles the order first.
    MediaItemPtr advance(bool manual = false);
    // One slot back, never below the first; null for an empty playlist.
    MediaItemPtr previous();
    // Makes the item at this list index current and answers it; null for an index outside the
    // items. With shuffle on the item is moved to just after the current slot.
    MediaItemPtr jumpTo(int index);
    // Appends the items whose paths the playlist does not hold yet.
    void add(const QList<MediaItemPtr>& newItems);
    void removeAt(int index);
    // Drag convention: newIndex counts the slots before the dragged item is lifted out.
    void reorder(int oldIndex, int newIndex);
    // "Play next": moves the item at this list index to just after the current item (to the top
    // when none is current) and makes it the item an automatic advance plays next, also under
    // shuffle (the rest of a shuffled order is drawn afresh).
    void playNext(int index);
    // The drop slot "Play next" uses: just after the current item's list index (-1: none).
    static int playNextSlot(int currentIndex, int count);
    // Sets each given value on the item, then notifies.
    void updateItem(const MediaItemPtr& item, std::optional<QString> title = std::nullopt,
                    std::optional<double> duration = std::nullopt, std::optional<bool> loop = std::nullopt);
    void clear();
    void setShuffle(bool on);
    void setRepeatMode(RepeatMode mode);
    void cycleRepeatMode();
    void rename(const QString& name);

    // For callers that changed an item's fields themselves (hold, in- and out-point).
    void notifyChanged() { emit changed(); }

    QJsonObject toJson() const;
    // Reads a stored playlist with a fresh order and no current item; null when a value has the
    // wrong type. With `dropped`, an item that cannot be read is left out (and counted) instead.
    static std::shared_ptr<Playlist> fromJson(const QJsonObject& json,
                                              std::optional<quint64> randomSeed = std::nullopt,
                                              int* dropped = nullptr);

signals:
    void changed();

private:
    // The slot an advance would move to, or none.
    std::optional<int> peek(bool manual) const;
    // Makes a fresh order (list order, or shuffled); `noted`, when given and still held, stays
    // current (at the front of a shuffled order). Take `noted` before changing the items: the
    // old order does not describe the new list.
    void rebuildOrder(const MediaItemPtr& noted);
    void shuffleOrder();
    int indexOfItem(const MediaItemPtr& item) const;

    QString id_;
    QString name_;
    QList<MediaItemPtr> items_;
    std::vector<int> order_;
    int position_ = -1;
    bool shuffle_ = false;
    RepeatMode repeatMode_ = RepeatMode::all;
    Random random_;
};

using PlaylistPtr = std::shared_ptr<Playlist>;
