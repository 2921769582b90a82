/*
 * Keeps the broadcasts in memory as shared entries and writes the whole list as one JSON text into
 * the preference store after each change. begin() returns the very entry the list holds, so edits
 * made through that pointer are in the list at once, but are announced and stored only by a later
 * touch() or another saving call. load() appends without clearing first, so it belongs once, ahead
 * of the first begin().
 */
#include "services/store/history.h"

#include "models/json_fields.h"
#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "services/store/stored_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QFuture>

namespace {

// A missing, null, non-text or unreadable date all give none; fromJson decides what that means for
// each field.
std::optional<QDateTime> readDate(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (!v.isString()) return std::nullopt;
    return BroadcastEntry::parseDate(v.toString());
}

}  // namespace

// ---- BroadcastEntry ----

qint64 BroadcastEntry::durationMs() const {
    const QDateTime end = ended.value_or(QDateTime::currentDateTime());
    return started.msecsTo(end);
}

// The zone is dropped from the text, which works because parseDate takes a text without one as
// local time.
QString BroadcastEntry::formatDate(const QDateTime& local) {
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> BroadcastEntry::parseDate(const QString& text) {
    QString t = text.trimmed();
    // Fractions finer than milliseconds (microseconds, nanoseconds) are cut to milliseconds.
    static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // The zone suffix survives the cut: "20:15:30.123456Z" becomes "20:15:30.123Z".
    t.replace(longFraction, QStringLiteral("\\1"));
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    // A text with "Z" or an offset parses with another time spec and is converted; one without is
    // local already.
    return dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
}

// Strict about types, lenient about dates: a field of the wrong type refuses the whole entry,
// while an absent text or list takes its default.
std::optional<BroadcastEntry> BroadcastEntry::fromJson(const QJsonObject& json) {
    BroadcastEntry e;
    const auto channel = json_fields::text(json, "channel");
    const auto resolution = json_fields::text(json, "resolution");
    const auto reason = json_fields::text(json, "reason");
    const auto recording = json_fields::text(json, "recording");
    const auto destinations = json_fields::array(json, "destinations");
    if (channel.wrongType || resolution.wrongType || reason.wrongType || recording.wrongType ||
        destinations.wrongType)
        return std::nullopt;
    e.channel = channel.value.value_or(QString());
    e.resolution = resolution.value.value_or(QString());
    e.reason = reason.value;
    e.recording = recording.value;
    if (destinations.value) {
        for (const QJsonValue& v : *destinations.value) {
            if (!v.isString()) return std::nullopt;
            e.destinations.append(v.toString());
        }
    }
    using json_fields::readWhole;
    if (!readWhole(json, "bytes", e.bytes) || !readWhole(json, "reconnects", e.reconnects) ||
        !readWhole(json, "bitrate", e.bitrate) || !readWhole(json, "peak", e.peak) ||
        !readWhole(json, "dropped", e.dropped))
        return std::nullopt;
    // An unreadable start becomes the present moment rather than costing the entry; an unreadable
    // end leaves it open, and load() then closes it at its start.
    e.started = readDate(json, "started").value_or(QDateTime::currentDateTime());
    e.ended = readDate(json, "ended");
    return e;
}

QJsonObject BroadcastEntry::toJson() const {
    QJsonObject json;
    json.insert("channel", channel);
    json.insert("started", formatDate(started));
    // Null marks a broadcast still running. If the process ends before the entry is saved again,
    // load() finds no end and gives it zero length.
    json.insert("ended", ended ? QJsonValue(formatDate(*ended)) : QJsonValue(QJsonValue::Null));
    json.insert("bytes", bytes);
    json.insert("reconnects", reconnects);
    json.insert("bitrate", bitrate);
    json.insert("peak", peak);
    json.insert("dropped", dropped);
    json.insert("destinations", QJsonArray::fromStringList(destinations));
    json.insert("resolution", resolution);
    json.insert("reason", json_fields::optionalText(reason));
    json.insert("recording", json_fields::optionalText(recording));
    return json;
}

// ---- BroadcastHistory ----

BroadcastHistory::BroadcastHistory() = default;

// Entries refused by fromJson are left out of the list, and a non-empty failure makes the original
// text be kept aside before save() overwrites the key. Ends filled in here are not written by
// themselves: without a failure they stay in memory until the next save, and a restart before that
// derives them again.
QFuture<void> BroadcastHistory::load() {
    PreferenceStore& store = PreferenceStore::instance();
    bool keptAside = false;
    if (const std::optional<QString> text = store.getString(kPreferenceKey)) {
        const QString failure = readStoredList(*text, QStringLiteral("broadcast"), [this](const QJsonObject& element) {
            std::optional<BroadcastEntry> entry = BroadcastEntry::fromJson(element);
            if (entry) entries_.append(std::make_shared<BroadcastEntry>(std::move(*entry)));
            return entry.has_value();
        });
        keptAside = !failure.isEmpty();
        if (keptAside)
            keepUnreadableText(store, kPreferenceKey, *text, failure, QString::fromLatin1(stored_data::kHistory));
    } else if (store.contains(kPreferenceKey)) {
        // The key exists but holds no text, so whatever can be read as a list of texts is kept
        // aside, or an empty list if nothing can.
        keepUnreadableTexts(store, kPreferenceKey, store.getStringList(kPreferenceKey).value_or(QStringList()),
                            QStringLiteral("not a text"), QString::fromLatin1(stored_data::kHistory));
        keptAside = true;
    }
    // A broadcast cut short by the end of the process counts as zero length.
    for (const BroadcastEntryPtr& e : entries_)
        if (!e->ended) e->ended = e->started;
    // What was read is written again once the rest is kept aside, so the next start reads it cleanly.
    if (keptAside) save();
    emit changed();
    return QtFuture::makeReadyFuture();
}

BroadcastEntryPtr BroadcastHistory::begin(const QString& channel, qint64 bitrate, const QStringList& destinations,
                                          const QString& resolution) {
    auto entry = std::make_shared<BroadcastEntry>();
    entry->channel = channel;
    entry->bitrate = bitrate;
    entry->destinations = destinations;
    entry->resolution = resolution;
    entry->started = QDateTime::currentDateTime();
    // load() does not trim, so more than one entry may have to go: 230 loaded entries become 231
    // here, and the oldest 31 are dropped. An entry dropped while someone still holds its pointer
    // stays valid but is no longer saved.
    entries_.prepend(entry);
    while (entries_.size() > kMaxEntries) entries_.removeLast();
    emit changed();
    save();
    return entry;
}

// Takes no entry because save() writes the whole list anyway.
void BroadcastHistory::touch() {
    emit changed();
    save();
}

void BroadcastHistory::clear() {
    // A running broadcast's entry lives on with its holder but has left the list, so later touch()
    // calls do not store it.
    entries_.clear();
    emit changed();
    save();
}

// Written in list order, newest first, which load() keeps by appending. An empty list is stored as
// "[]", not removed from the store.
void BroadcastHistory::save() {
    QJsonArray list;
    for (const BroadcastEntryPtr& e : entries_) list.append(e->toJson());
    // On disk within moments, written by the store's own thread: never a wait on the UI thread.
    PreferenceStore::instance().setString(kPreferenceKey,
                                          QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}
