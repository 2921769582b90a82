// Loading content into the presenter, stepping through it, and following a change of Bible
// translation.
#include "services/graphics/presenter_controller.h"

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
}

void PresenterController::loadVerse(const BibleRef& ref) {
    switchModeFor(verseDisplay_);
    verse_ = ref;
    kind_ = PresenterContentKind::verse;
    song_.reset();
    images_.clear();
    notify();
    refresh();
}

void PresenterController::loadImages(const QStringList& paths) {
    images_ = paths;
    imageIndex_ = 0;
    kind_ = PresenterContentKind::images;
    song_.reset();
    verse_.reset();
    // Set directly: the refresh takes the lower third down.
    mode_ = PresenterMode::fullScreen;
    notify();
    refresh();
}

void PresenterController::setWriteup(const QString& heading, const QString& text) {
    mode_ = PresenterMode::lowerThird;
    manualHeading_ = heading;
    manualText_ = text;
    kind_ = PresenterContentKind::manual;
    song_.reset();
    verse_.reset();
    images_.clear();
    notify();
    refresh();
}

bool PresenterController::hasNext() const {
    switch (kind_) {
    case PresenterContentKind::song:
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
        if (hasPrevious()) --imageIndex_;
        break;
    default:
        return;
    }
    notify();
    refresh();
}

void PresenterController::goToSlide(int index) {
    if (kind_ != PresenterContentKind::song || index < 0 || index >= slides_.size() || index == slideIndex_) return;
    slideIndex_ = index;
    notify();
    refresh();
}

QFuture<void> PresenterController::selectTranslation(const QString& id) {
    return bible_.select(id).then(this, [this] {
        const bool hadVerse = verse_.has_value();
        if (verse_) verse_ = bible_.remap(*verse_);
        // A verse the new translation does not hold must not stay on screen while none is shown here.
        if (hadVerse && !verse_ && kind_ == PresenterContentKind::verse) hideContentOffAir();
        notify();
        if (kind_ == PresenterContentKind::verse) refresh();
    });
}
