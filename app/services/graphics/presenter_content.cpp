// Loading content into the presenter, stepping through it, and following a change of Bible
// translation.
#include "services/graphics/presenter_controller.h"

#include <QFileInfo>
#include <algorithm>

// The mode is switched first because that may have to take the old content down under the old
// mode. The deck is released last: until refresh() has emptied the presenter source's picture
// path, that source may still point at one of the deck's files.
void PresenterController::loadSong(const Song& song) {
    switchModeFor(songDisplay_);
    song_ = song;
    slides_ = song.slides();
    slideIndex_ = 0;
    kind_ = PresenterContentKind::song;
    verse_.reset();
    images_.clear();
    notify();
    refresh();
    deck_.reset();
}

void PresenterController::loadVerse(const BibleRef& ref) {
    switchModeFor(verseDisplay_);
    verse_ = ref;
    kind_ = PresenterContentKind::verse;
    song_.reset();
    images_.clear();
    notify();
    refresh();
    deck_.reset();
}

void PresenterController::loadImages(const QStringList& paths) {
    images_ = paths;
    // Only files present now are recorded, so dropGonePictures() later removes those that have
    // vanished, while a path already missing at this point stays in the list.
    picturesOnDisk_.clear();
    for (const QString& path : paths)
        if (QFileInfo::exists(path)) picturesOnDisk_.insert(path);
    imageIndex_ = 0;
    kind_ = PresenterContentKind::images;
    song_.reset();
    verse_.reset();
    // Set directly: the refresh takes the lower third down.
    mode_ = PresenterMode::fullScreen;
    notify();
    refresh();
    // Let go only once the new content is in place.
    deck_.reset();
}

void PresenterController::loadDeck(const PdfDeckPtr& deck) {
    if (!deck || deck->pictures().isEmpty()) return;
    loadImages(deck->pictures());
    // Set after loadImages(), which ends by releasing whatever deck was held before.
    deck_ = deck;
}

void PresenterController::setWriteup(const QString& heading, const QString& text) {
    // Set without leaving the old mode: with a heading or text to show, refresh() itself brings
    // the presenter scene down from programme and preview.
    mode_ = PresenterMode::lowerThird;
    manualHeading_ = heading;
    manualText_ = text;
    kind_ = PresenterContentKind::manual;
    song_.reset();
    verse_.reset();
    images_.clear();
    notify();
    refresh();
    deck_.reset();
}

// Counting the survivors ahead of the shown picture keeps the index on it. With a, b, c, d showing
// c (index 2) and b gone, the count is 1 and the new list a, c, d has c at 1. If the shown picture
// itself is gone, its follower takes its place; if it was the last, the index drops to the new
// last one. With none left the index becomes -1, which picturesLeft() sets back to 0.
bool PresenterController::dropGonePictures() {
    QStringList present;
    int before = 0;  // pictures still there ahead of the one shown
    for (int i = 0; i < images_.size(); ++i) {
        if (picturesOnDisk_.contains(images_[i]) && !QFileInfo::exists(images_[i])) continue;
        if (i < imageIndex_) ++before;
        present.append(images_[i]);
    }
    if (present.size() != images_.size()) {
        images_ = present;
        imageIndex_ = std::min(before, int(present.size()) - 1);
    }
    return !images_.isEmpty();
}

bool PresenterController::picturesLeft() {
    if (kind_ != PresenterContentKind::images || dropGonePictures()) return true;
    // Nothing of the deck is left to show: the content comes down rather than freezing on a page.
    hideContentOffAir();
    kind_ = PresenterContentKind::none;
    imageIndex_ = 0;
    deck_.reset();
    notify();
    return false;
}

bool PresenterController::hasNext() const {
    switch (kind_) {
    case PresenterContentKind::song:
        // The size is signed, so an empty list compares 0 with -1 and answers false.
        return slideIndex_ < slides_.size() - 1;
    case PresenterContentKind::verse:
        return verse_ && bible_.next(*verse_).has_value();
    case PresenterContentKind::images:
        return imageIndex_ < images_.size() - 1;
    default:
        return false;
    }
}

bool PresenterController::hasPrevious() const {
    switch (kind_) {
    case PresenterContentKind::song:
        return slideIndex_ > 0;
    case PresenterContentKind::verse:
        return verse_ && bible_.previous(*verse_).has_value();
    case PresenterContentKind::images:
        return imageIndex_ > 0;
    default:
        return false;
    }
}

void PresenterController::next() {
    switch (kind_) {
    case PresenterContentKind::song:
        if (hasNext()) ++slideIndex_;
        break;
    case PresenterContentKind::verse:
        if (verse_) {
            if (std::optional<BibleRef> following = bible_.next(*verse_)) verse_ = following;
        }
        break;
    case PresenterContentKind::images:
        // This comes before the move because dropping files changes both the index and the end of
        // the list. When nothing is left, picturesLeft() has already notified.
        if (!picturesLeft()) return;
        if (hasNext()) ++imageIndex_;
        break;
    default:
        return;
    }
    notify();
    refresh();
}

void PresenterController::previous() {
    switch (kind_) {
    case PresenterContentKind::song:
        if (hasPrevious()) --slideIndex_;
        break;
    case PresenterContentKind::verse:
        if (verse_) {
            if (std::optional<BibleRef> before = bible_.previous(*verse_)) verse_ = before;
        }
        break;
    case PresenterContentKind::images:
        // Going back from c in a, b, c with b gone: the index first becomes 1 in a, c, and the
        // step below then lands on a.
        if (!picturesLeft()) return;
        if (hasPrevious()) --imageIndex_;
        break;
    default:
        return;
    }
    notify();
    refresh();
}

void PresenterController::goToSlide(int index) {
    // The current index is turned away too, so choosing the slide already selected neither
    // notifies nor stages it again.
    if (kind_ != PresenterContentKind::song || index < 0 || index >= slides_.size() || index == slideIndex_) return;
    slideIndex_ = index;
    notify();
    refresh();
}

QFuture<void> PresenterController::selectTranslation(const QString& id) {
    // The continuation runs in this object's thread and is dropped if the controller is destroyed
    // first. A failed selection skips it, so the verse stays as it was and the failure reaches the
    // caller through the returned future.
    return bible_.select(id).then(this, [this] {
        const bool hadVerse = verse_.has_value();
        if (verse_) verse_ = bible_.remap(*verse_);
        // A verse the new translation does not hold must not stay on screen while none is shown here.
        if (hadVerse && !verse_ && kind_ == PresenterContentKind::verse) hideContentOffAir();
        notify();
        if (kind_ == PresenterContentKind::verse) refresh();
    });
}
