/*
 * Plays a list of items through a second list, order_, whose entries are indexes into items_,
 * while position_ points into order_. advance(), previous() and jumpTo() move position_; adding,
 * removing, reordering and switching shuffle remake order_ through rebuildOrder(). A slot means
 * nothing once order_ is remade, so those methods note the current item or its index first and
 * find it again afterwards. Changes are announced by changed(), and nothing here saves. The JSON
 * holds the items and settings, but neither the order nor the position.
 */
#include "services/playout/playlist.h"

#include "models/drag_index.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <numeric>

// These texts are stored by toJson() and matched exactly by repeatModeFromName(). A stored text
// that no longer matches is read as repeat all.
QString repeatModeName(RepeatMode mode) {
    switch (mode) {
    case RepeatMode::off: return QStringLiteral("off");
    case RepeatMode::all: return QStringLiteral("all");
    case RepeatMode::one: return QStringLiteral("one");
    }
    return QStringLiteral("all");
}

std::optional<RepeatMode> repeatModeFromName(const QString& name) {
    for (RepeatMode mode : {RepeatMode::off, RepeatMode::all, RepeatMode::one}) {
        if (repeatModeName(mode) == name) return mode;
    }
    return std::nullopt;
}

Playlist::Playlist(QString id, QString name, RepeatMode repeatMode, std::optional<quint64> randomSeed)
    : id_(std::move(id)),
      name_(std::move(name)),
      repeatMode_(repeatMode),
      random_(randomSeed ? *randomSeed : (quint64(std::random_device{}()) << 32) ^ std::random_device{}()) {}

MediaItemPtr Playlist::current() const {
    if (position_ < 0 || position_ >= int(order_.size())) return nullptr;
    return items_.at(order_[position_]);
}

// Works on slots of order_, not on list indexes, and changes nothing, so next() and advance()
// share the same rules. With three items at slot 2, repeat all gives 0, repeat off gives 0 for a
// manual advance and none for an automatic one.
std::optional<int> Playlist::peek(bool manual) const {
    const int n = int(order_.size());
    if (n == 0) return std::nullopt;
    // Repeat one stays on the current slot even for a manual advance; with nothing current it
    // starts at slot 0.
    if (repeatMode_ == RepeatMode::one) return position_ == -1 ? 0 : position_;
    // Position -1 passes here as well and gives slot 0, the start of the order.
    if (position_ < n - 1) return position_ + 1;
    if (repeatMode_ == RepeatMode::all || manual) return 0;
    return std::nullopt;
}

MediaItemPtr Playlist::next() const {
    const std::optional<int> slot = peek(false);
    return slot ? items_.at(order_[*slot]) : nullptr;
}

int Playlist::nextIndex() const {
    const std::optional<int> slot = peek(false);
    return slot ? order_[*slot] : -1;
}

double Playlist::totalDuration() const {
    double totalSeconds = 0.0;
    for (const MediaItemPtr& item : items_) {
        if (item->image) {
            totalSeconds += item->hold.value_or(0.0);
        } else if (item->duration) {
            // A clip of 60 s with in-point 10 and no out-point counts 50 s. An out-point before
            // the in-point counts 0 instead of shortening the total.
            totalSeconds += std::max(0.0, item->out.value_or(*item->duration) - item->in);
        }
    }
    return totalSeconds;
}

MediaItemPtr Playlist::advance(bool manual) {
    const std::optional<int> slot = peek(manual);
    if (!slot) return nullptr;
    const int n = int(order_.size());
    // Slot 0 alone does not mean a wrap, since a first start from position -1 gives it too; the
    // test on position_ tells them apart. The shuffle must precede the move, so that current()
    // reads slot 0 of the new order.
    if (*slot == 0 && position_ >= n - 1 && shuffle_ && repeatMode_ != RepeatMode::one) shuffleOrder();
    position_ = *slot;
    emit changed();
    return current();
}

MediaItemPtr Playlist::previous() {
    if (order_.empty()) return nullptr;
    // At the first slot, or with nothing current, this lands on slot 0 and does not wrap to the
    // end.
    position_ = position_ > 0 ? position_ - 1 : 0;
    emit changed();
    return current();
}

MediaItemPtr Playlist::jumpTo(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    // Always found after the range check, because order_ holds each list index once.
    auto at = std::find(order_.begin(), order_.end(), index);
    if (!shuffle_) {
        position_ = int(at - order_.begin());
    } else {
        const int before = position_;
        order_.erase(at);
        // The order is one shorter after the erase, so a jump from the last slot would otherwise
        // insert past the end. For a jump ahead, order 2, 0, 3, 1 at slot 0 with index 1 becomes
        // 2, 1, 0, 3 at slot 1, and items 0 and 3 are still to come.
        const int slot = std::clamp(before + 1, 0, int(order_.size()));
        order_.insert(order_.begin() + slot, index);
        position_ = slot;
    }
    emit changed();
    return current();
}

void Playlist::add(const QList<MediaItemPtr>& newItems) {
    QSet<QString> heldPaths;
    for (const MediaItemPtr& item : items_) heldPaths.insert(item->path);
    QList<MediaItemPtr> fresh;
    for (const MediaItemPtr& item : newItems) {
        if (item && !heldPaths.contains(item->path)) fresh.append(item);
    }
    if (fresh.isEmpty()) return;
    const MediaItemPtr currentItem = current();
    items_.append(fresh);
    rebuildOrder(currentItem);
    emit changed();
}

void Playlist::removeAt(int index) {
    if (index < 0 || index >= items_.size()) return;
    // Must be read before the removal: afterwards the numbers in order_ refer to the old list.
    const MediaItemPtr currentItem = current();
    const bool removingCurrent = currentItem && currentItem == items_.at(index);
    items_.removeAt(index);
    // Removing the current item leaves nothing current, so the next advance starts at slot 0 of
    // the remade order.
    rebuildOrder(removingCurrent ? nullptr : currentItem);
    emit changed();
}

void Playlist::reorder(int oldIndex, int newIndex) {
    if (!drag::validMove(oldIndex, newIndex, int(items_.size()))) return;
    newIndex = drag::landingIndex(oldIndex, newIndex);
    // Keeps the list index of the current item, which the code below translates to its place after
    // the move.
    const int c = (position_ >= 0 && position_ < int(order_.size())) ? order_[position_] : -1;

    items_.move(oldIndex, newIndex);
    rebuildOrder(nullptr);

    if (c != -1) {
        const int o = oldIndex;
        const int m = newIndex;
        int moved = c;
        // The current item is either the moved one or is shifted by one when the move passes over
        // it. Moving index 1 to 3 takes a current item from 2 to 1; moving 3 to 1 takes one from 1
        // to 2. Outside that span its index stays.
        if (c == o) {
            moved = m;
        } else if (o < m && o < c && c <= m) {
            moved = c - 1;
        } else if (o > m && m <= c && c < o) {
            moved = c + 1;
        }
        // The lookup is needed because under shuffle the slot differs from the list index. Unlike
        // in rebuildOrder() with a noted item, the current item stays wherever the new shuffle put
        // it.
        position_ = int(std::find(order_.begin(), order_.end(), moved) - order_.begin());
    }
    emit changed();
}

// The answer may equal count, meaning the slot after the last item: with 5 items, current index 4
// gives 5 and -1 gives 0. The inner max keeps the upper bound from falling below the lower one,
// which std::clamp requires.
int Playlist::playNextSlot(int currentIndex, int count) { return std::clamp(currentIndex + 1, 0, std::max(count, 0)); }

void Playlist::playNext(int index) {
    const int n = int(items_.size());
    if (index < 0 || index >= n) return;
    const MediaItemPtr moved = items_.at(index);
    const MediaItemPtr currentItem = current();
    const int slot = playNextSlot(currentItem ? indexOfItem(currentItem) : -1, n);
    items_.move(index, drag::landingIndex(index, slot));
    rebuildOrder(currentItem);
    // Without shuffle the list move alone makes the item next. With shuffle its slot is random, so
    // it is lifted out and put right after the current one. rebuildOrder() has left position_ at
    // 0, or at -1 with nothing current, so the erase cannot shift the current slot and the
    // insertion point is 1 or 0.
    if (shuffle_ && moved != currentItem) {
        const int movedIndex = indexOfItem(moved);
        order_.erase(std::find(order_.begin(), order_.end(), movedIndex));
        order_.insert(order_.begin() + (position_ + 1), movedIndex);
    }
    emit changed();
}

void Playlist::updateItem(const MediaItemPtr& item, std::optional<QString> title, std::optional<double> duration,
                          std::optional<bool> loop) {
    if (!item) return;
    if (title) item->title = *title;
    // An absent argument means "leave as it is", so a known duration can be replaced here but not
    // cleared.
    if (duration) item->duration = *duration;
    if (loop) item->loop = *loop;
    emit changed();
}

void Playlist::clear() {
    items_.clear();
    order_.clear();
    position_ = -1;
    emit changed();
}

void Playlist::setShuffle(bool on) {
    if (shuffle_ == on) return;
    shuffle_ = on;
    // The argument is evaluated against the old order before it is remade. Switching on puts the
    // current item first, with all the others still ahead; switching off continues from its place
    // in the list.
    rebuildOrder(current());
    emit changed();
}

void Playlist::setRepeatMode(RepeatMode mode) {
    if (repeatMode_ == mode) return;
    repeatMode_ = mode;
    emit changed();
}

void Playlist::cycleRepeatMode() {
    switch (repeatMode_) {
    case RepeatMode::off: setRepeatMode(RepeatMode::all); break;
    case RepeatMode::all: setRepeatMode(RepeatMode::one); break;
    case RepeatMode::one: setRepeatMode(RepeatMode::off); break;
    }
}

void Playlist::rename(const QString& name) {
    // A blank name is ignored, so the old one stays.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == name_) return;
    name_ = trimmed;
    emit changed();
}

// Emits nothing itself; callers notify once their own changes are complete.
void Playlist::rebuildOrder(const MediaItemPtr& noted) {
    order_.assign(std::size_t(items_.size()), 0);
    std::iota(order_.begin(), order_.end(), 0);
    if (shuffle_) shuffleOrder();

    const int index = noted ? indexOfItem(noted) : -1;
    if (index < 0) {
        position_ = -1;
    } else if (shuffle_) {
        // The noted item swaps its random slot for the front, so that a pass from here reaches all
        // the other items before the order ends.
        order_.erase(std::find(order_.begin(), order_.end(), index));
        order_.insert(order_.begin(), index);
        position_ = 0;
    } else {
        position_ = index;
    }
}

void Playlist::shuffleOrder() { std::shuffle(order_.begin(), order_.end(), random_); }

int Playlist::indexOfItem(const MediaItemPtr& item) const { return int(items_.indexOf(item)); }

QJsonObject Playlist::toJson() const {
    QJsonArray storedItems;
    for (const MediaItemPtr& item : items_) storedItems.append(item->toJson());
    QJsonObject json;
    json.insert("id", id_);
    json.insert("name", name_);
    json.insert("shuffle", shuffle_);
    json.insert("repeat", repeatModeName(repeatMode_));
    json.insert("items", storedItems);
    return json;
}

std::shared_ptr<Playlist> Playlist::fromJson(const QJsonObject& json, std::optional<quint64> randomSeed, int* dropped) {
    const QJsonValue id = json.value("id");
    if (!id.isString() && !id.isNull() && !id.isUndefined()) return nullptr;
    const QJsonValue name = json.value("name");
    if (!name.isString() && !name.isNull() && !name.isUndefined()) return nullptr;
    const QJsonValue storedItems = json.value("items");
    if (!storedItems.isArray() && !storedItems.isNull() && !storedItems.isUndefined()) return nullptr;

    QList<MediaItemPtr> items;
    for (const QJsonValue& element : storedItems.toArray()) {
        std::optional<MediaItem> item = element.isObject() ? MediaItem::fromJson(element.toObject()) : std::nullopt;
        // With a counter, a bad item costs only itself; without one, it fails the whole playlist.
        // The counter is added to and not reset, so a caller can sum over several playlists.
        if (item) {
            items.append(std::make_shared<MediaItem>(std::move(*item)));
        } else if (dropped) {
            ++*dropped;
        } else {
            return nullptr;
        }
    }

    // A missing, wrongly typed or unknown repeat text falls back to repeat all instead of failing.
    const RepeatMode repeatMode = repeatModeFromName(json.value("repeat").toString()).value_or(RepeatMode::all);
    auto playlist = std::make_shared<Playlist>(id.toString(), name.isString() ? name.toString() : QStringLiteral("Playlist"),
                                               repeatMode, randomSeed);
    playlist->shuffle_ = json.value("shuffle") == QJsonValue(true);
    playlist->items_ = std::move(items);
    // Must follow both assignments, because the order is sized from items_ and shuffled according
    // to shuffle_.
    playlist->rebuildOrder(nullptr);
    return playlist;
}
