/*
 * Holds the songs in memory and mirrors them to the preference store. A change alters the list or
 * a song, emits changed() and then saves the complete list. The songs are shared objects, so
 * callers holding a SongPtr see later edits to it. load() appends to the list without clearing it,
 * so it belongs once at the start, before other changes are saved over the stored text.
 */
#include "services/graphics/presenter/song_library.h"

#include "services/graphics/presenter/ecma_text.h"
#include "services/graphics/presenter/song_import.h"
#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "services/store/time_id.h"

#include <QSet>
#include <algorithm>
#include <chrono>

QFuture<void> SongLibrary::load() {
    PreferenceStore& store = PreferenceStore::instance();
    // Three cases: a stored text is decoded, a value of another type is set aside, and a missing
    // key leaves the library empty.
    if (const std::optional<QString> text = store.getString(songsKey)) {
        QString problem;
        const QList<Song> stored = Song::decodeEach(*text, &problem);
        for (const Song& song : stored) songs_.append(std::make_shared<Song>(song));
        if (!problem.isEmpty()) {
            // Has to come before save(), which overwrites the stored text with only the songs that
            // could be read.
            keepUnreadableText(store, songsKey, *text, problem, QString::fromLatin1(stored_data::kSongs));
            save();  // what was read, so that the next start reads it cleanly
        }
    } else if (store.contains(songsKey)) {
        keepUnreadableTexts(store, songsKey, store.getStringList(songsKey).value_or(QStringList()),
                            QStringLiteral("not a text"), QString::fromLatin1(stored_data::kSongs));
        save();
    }
    emit changed();
    return QtFuture::makeReadyFuture();
}

QList<SongPtr> SongLibrary::search(const QString& query) const {
    // The query is matched as one piece, ignoring case: "zing gr" finds "Amazing Grace", "grace
    // amazing" does not. A blank query gives the full list.
    const QString q = presenter_text::trimmed(query).toLower();
    if (q.isEmpty()) return songs_;
    QList<SongPtr> found;
    for (const SongPtr& song : songs_) {
        const bool matches = song->title.toLower().contains(q) || song->author.toLower().contains(q) ||
                             std::any_of(song->sections.cbegin(), song->sections.cend(),
                                         [&](const SongSection& s) { return s.text.toLower().contains(q); });
        if (matches) found.append(song);
    }
    return found;
}

SongPtr SongLibrary::create() {
    auto song = std::make_shared<Song>();
    // These ids are not in songs_ yet, so idTaken() cannot see them; lastIdMicros_ is what keeps
    // the three calls from using the same microsecond.
    const QString verseId = newId();
    const QString chorusId = newId();
    song->id = newId();
    song->title = QStringLiteral("New song");
    song->sections = {SongSection{verseId, SongSectionType::verse, 1, QString()},
                      SongSection{chorusId, SongSectionType::chorus, std::nullopt, QString()}};
    song->arrangement = {verseId, chorusId};
    songs_.append(song);
    emit changed();
    save();
    return song;
}

void SongLibrary::edit(const SongPtr& song, const std::function<void(Song&)>& change) {
    if (!song) return;
    // An empty `change` still announces and saves.
    if (change) change(*song);
    emit changed();
    save();
}

void SongLibrary::remove(const SongPtr& song) {
    // Compares pointers, not contents, so a different song with equal text stays. A song not in
    // the list causes no signal and no save.
    if (!songs_.removeOne(song)) return;
    emit changed();
    save();
}

int SongLibrary::addAll(const QList<Song>& songs) {
    QSet<QString> keys;
    for (const SongPtr& song : songs_) keys.insert(SongImport::titleKey(song->title));
    int appended = 0;
    for (const Song& song : songs) {
        const QString key = SongImport::titleKey(song.title);
        if (keys.contains(key)) continue;
        // Adding the key here also catches repeats within the batch: of "Grace" and "grace!" only
        // the first is taken.
        keys.insert(key);
        songs_.append(std::make_shared<Song>(song));
        ++appended;
    }
    // The batch is announced and saved once, and not at all when every title was known.
    if (appended > 0) {
        emit changed();
        save();
    }
    return appended;
}

bool SongLibrary::hasTitle(const QString& title) const {
    const QString key = SongImport::titleKey(title);
    return std::any_of(songs_.cbegin(), songs_.cend(),
                       [&](const SongPtr& song) { return SongImport::titleKey(song->title) == key; });
}

QString SongLibrary::newId() {
    using namespace std::chrono;
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Moves past the last id even if the clock stands still or goes back: with 1000 used and a
    // clock at 900 the search starts at 1001. The loop below then steps over ids already in the
    // library, such as loaded ones, which lastIdMicros_ knows nothing of.
    qint64 micros = std::max(now, lastIdMicros_ + 1);
    while (idTaken(timeIdOf(micros))) ++micros;
    lastIdMicros_ = micros;
    return timeIdOf(micros);
}

// Songs and sections draw on the same ids, so both are searched.
bool SongLibrary::idTaken(const QString& id) const {
    for (const SongPtr& song : songs_) {
        if (song->id == id) return true;
        for (const SongSection& section : song->sections)
            if (section.id == id) return true;
    }
    return false;
}

// encodeList() takes plain songs, so the shared ones are copied into a list first. The text
// replaces the stored one as a whole.
void SongLibrary::save() const {
    QList<Song> list;
    list.reserve(songs_.size());
    for (const SongPtr& song : songs_) list.append(*song);
    PreferenceStore::instance().setString(songsKey, Song::encodeList(list));
}
