#include "services/playout/bumper_library.h"

#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "services/store/time_id.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>

namespace {
// Appends every readable bumper of the stored text; answers why reading stopped, or an empty
// text when all of it was read.
QString readBumpers(const QString& text, QList<BumperPtr>& bumpers) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) return QStringLiteral("not JSON: ") + parseError.errorString();
    if (!document.isArray()) return QStringLiteral("not a list");
    int index = 0;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) return QStringLiteral("element %1 is not an object").arg(index);
        std::optional<Bumper> bumper = Bumper::fromJson(element.toObject());
        if (!bumper) return QStringLiteral("bumper %1 has a value of the wrong type").arg(index);
        bumpers.append(std::make_shared<Bumper>(std::move(*bumper)));
        ++index;
    }
    return QString();
}
}  // namespace

QFuture<void> BumperLibrary::load() {
    bumpers_.clear();
    PreferenceStore& store = PreferenceStore::instance();
    if (const std::optional<QString> text = store.getString(bumpersKey)) {
        const QString failure = readBumpers(*text, bumpers_);
        if (!failure.isEmpty()) keepUnreadableText(store, bumpersKey, *text, failure);
    } else if (store.contains(bumpersKey)) {
        keepUnreadableTexts(store, bumpersKey, store.getStringList(bumpersKey).value_or(QStringList()),
                            QStringLiteral("not a text"));
    }
    emit changed();
    return QtFuture::makeReadyFuture();
}

BumperPtr BumperLibrary::create(const QString& name) {
    const QString id = newTimeId([this](const QString& candidate) {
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
    bumper->intervalMinutes = Bumper::sanitizedInterval(bumper->intervalMinutes);
    emit changed();
    save();
}

void BumperLibrary::remove(const BumperPtr& bumper) {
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
