// The one conversion of a drag-and-drop move in a list. A drop reports the old index of the
// dragged entry and the new index counted among the slots before the entry is lifted out
// (0 … count). Lists that reorder by dragging go through here, so every list agrees.
#pragma once

#include <QList>

namespace drag {

// True when the move names an entry of a list of `count` and a slot 0 … count.
inline bool validMove(int oldIndex, int newIndex, int count) {
    return oldIndex >= 0 && oldIndex < count && newIndex >= 0 && newIndex <= count;
}

// The index the entry ends at once it is inserted again: a slot after its old place counts one
// less, because the entry itself no longer takes a slot before it.
inline int landingIndex(int oldIndex, int newIndex) { return oldIndex < newIndex ? newIndex - 1 : newIndex; }

// Moves the entry in place; answers false (and leaves the list alone) for a move outside it.
template <typename T>
bool applyMove(QList<T>& list, int oldIndex, int newIndex) {
    if (!validMove(oldIndex, newIndex, int(list.size()))) return false;
    list.move(oldIndex, landingIndex(oldIndex, newIndex));
    return true;
}

}  // namespace drag
