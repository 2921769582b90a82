/*
 * Holds the bumpers in memory as shared pointers and mirrors them to one preference as a JSON
 * array. Each change alters the list or the shared object first, then emits changed, then rewrites
 * the whole stored text. Loading goes the other way and sets unreadable data aside before
 * overwriting it.
 */
#include "services/playout/bumper_library.h"

#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "services/store/stored_list.h"
#include "services/store/time_id.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

QFuture<void> BumperLibrary::load() {
    // Pointers handed out before a reload stay valid but no longer belong to the list, so saving
    // leaves them out.
    bumpers_.clear();
    PreferenceStore& store = PreferenceStore::instance();
    if (const std::optional<QString> text = store.getString(bumpersKey)) {
        const QString failure = readStoredList(*text, QStringLiteral("bumper"), [this](const QJsonObject& element) {
            std::optional<Bumper> bumper = Bumper::fromJson(element);
            if (bumper) bumpers_.append(std::make_shared<Bumper>(std::move(*bumper)));
            // Answering false marks the element as unreadable.
            return bumper.has_value();
        });
        if (!failure.isEmpty()) {
            // The original text must be put aside before save(), which overwrites the same key
            // with only the bumpers that were read.
            keepUnreadableText(store, bumpersKey, *text, failure, QString::fromLatin1(stored_data::kBumpers));
            save();  // what was read, so that the next start reads it cleanly
        }
    } else if (store.contains(bumpersKey)) {
        // The key exists but holds no text. Its content is kept as a list of strings, and save()
        // then writes an empty array, because nothing was read.
        keepUnreadableTexts(store, bumpersKey, store.getStringList(bumpersKey).value_or(QStringList()),
                            QStringLiteral("not a text"), QString::fromLatin1(stored_data::kBumpers));
        save();
    }
    emit changed();
    return QtFuture::makeReadyFuture();
}

BumperPtr BumperLibrary::create(const QString& name) {
    const QString id = newTimeId([this](const QString& candidate) {
        // Answers whether a candidate id is taken. Ids must be unique because the scheduler keys
        // its due times and queue by them.
        return std::any_of(bumpers_.cbegin(), bumpers_.cend(), [&](const BumperPtr& b) { return b->id == candidate; });
    });
    auto bumper = std::make_shared<Bumper>(id, name);
    bumpers_.append(bumper);
    emit changed();
    save();
    return bumper;
}

void BumperLibrary::edit(const BumperPtr& bumper, const std::function<void(Bumper&)>& change) {
    if (!bumper) return;
    if (change) change(*bumper);
    // The change can write any number into the public field, so the minimum is enforced again
    // here: an interval set to 0 is saved as 1.
    bumper->intervalMinutes = Bumper::sanitizedInterval(bumper->intervalMinutes);
    emit changed();
    save();
}

void BumperLibrary::remove(const BumperPtr& bumper) {
    // Shared pointers compare by address, so a copy with the same id is not removed, and then
    // nothing is emitted or saved.
    if (!bumpers_.removeOne(bumper)) return;
    emit changed();
    save();
}

void BumperLibrary::save() const {
    QJsonArray stored;
    for (const BumperPtr& bumper : bumpers_) stored.append(bumper->toJson());
    PreferenceStore::instance().setString(bumpersKey,
                                          QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
}
