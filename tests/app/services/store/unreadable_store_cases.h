// The stores that read saved data at start, each with the damages a test can give it: where it
// keeps its data, what is stored for each damage, and how it loads (shared by the tests of data
// kept aside).
#pragma once

#include "services/account/session.h"
#include "services/graphics/presenter/song_library.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/stored_data_backup.h"
#include "services/store/studio_library.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"

#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

namespace {

enum class Damage { damaged, empty, wrongTypes, badRecordInTheMiddle };

[[maybe_unused]] const char* damageName(Damage d) {
    switch (d) {
    case Damage::damaged: return "damaged";
    case Damage::empty: return "empty";
    case Damage::wrongTypes: return "wrong types";
    case Damage::badRecordInTheMiddle: return "bad record in the middle";
    }
    return "";
}

// One store: where it keeps its data, what is stored for each damage, and how it loads.
struct Store {
    QString name;  // as the notice names it
    QString key;
    bool secure = false;  // kept in the secure store (one text)
    bool list = false;    // kept as a list of texts, each a record
    // The stored value for a damage (a text, or a list of texts).
    std::function<QVariant(Damage)> stored;
    // For list stores: what is kept aside (only the records that cannot be read).
    std::function<QStringList(Damage)> keptAside;
    // Loads the store afresh; answers how many of the good records it holds.
    std::function<int(SecureStore&)> goodRecords;
    // Good records around the bad one in the middle case.
    int goodInTheMiddle = 2;
};

// A list document of two good records around a bad one.
QString around(const QString& good1, const QString& bad, const QString& good2) {
    return QStringLiteral("[%1,%2,%3]").arg(good1, bad, good2);
}

template <typename T>
void load(T& store) {
    ASSERT_TRUE(waitFor(store.load()));
}

QList<Store> stores() {
    const auto listDocument = [](const QString& good1, const QString& bad, const QString& good2) {
        return [=](Damage d) -> QVariant {
            switch (d) {
            case Damage::damaged: return QStringLiteral("[{\"id\":\"a\",\"na");
            case Damage::empty: return QString();
            case Damage::wrongTypes: return QStringLiteral("{\"id\":\"a\"}");
            case Damage::badRecordInTheMiddle: return around(good1, bad, good2);
            }
            return {};
        };
    };
    QList<Store> all;
    all.append(Store{
        "studio library", "studio_v1", false, false,
        [](Damage d) -> QVariant {
            switch (d) {
            case Damage::damaged: return QStringLiteral("{\"sources\":[{\"id\":\"a\",\"ty");
            case Damage::empty: return QString();
            case Damage::wrongTypes: return QStringLiteral(R"({"sources":"a","scenes":{"id":"s"},"program":7})");
            case Damage::badRecordInTheMiddle:
                return QStringLiteral(R"({"sources":[{"id":"a","type":"camera","name":"A"},{"id":"b","name":5},
                                                      {"id":"c","type":"screen","name":"C"}],
                                           "scenes":[{"id":"s","layers":[{"source":"a"},{"source":"c","x":"left"}]}],
                                           "program":"s","preview":"s"})");
            }
            return {};
        },
        {},
        [](SecureStore& secure) {
            StudioLibrary library(&secure);
            load(library);
            int good = 0;
            for (const SourcePtr& s : library.sources()) good += s->id == "a" || s->id == "c";
            // The scene around the bad layer stays, with its good layer.
            if (good == 2) {
                EXPECT_EQ(library.scenes().size(), 1);
                EXPECT_EQ(library.scenes().value(0)->layers.size(), 1);
                EXPECT_EQ(library.program(), QString("s"));
                EXPECT_EQ(library.preview(), QString("s"));
            }
            return good;
        }});
    all.append(Store{
        "settings", "fps", false, false,
        [](Damage d) -> QVariant {
            switch (d) {
            case Damage::damaged: return QStringLiteral("3\x01garbage");
            case Damage::empty: return QString();
            case Damage::wrongTypes: return QStringList{"30", "60"};
            case Damage::badRecordInTheMiddle: return QStringLiteral("thirty");
            }
            return {};
        },
        {},
        [](SecureStore&) {
            // Settings stored on both sides of the bad one.
            AppSettings settings;
            load(settings);
            return int(settings.cw == 1000) + int(settings.vkbps == 3210);
        }});
    all.append(Store{"history", "history", false, false,
                     listDocument(R"({"channel":"A"})", R"({"channel":5})", R"({"channel":"B"})"), {},
                     [](SecureStore&) {
                         BroadcastHistory history;
                         load(history);
                         int good = 0;
                         for (const BroadcastEntryPtr& e : history.entries()) good += e->channel == "A" || e->channel == "B";
                         return good;
                     }});
    all.append(Store{"channels", "channels", true, false,
                     listDocument(R"({"id":3,"name":"C3"})", R"({"id":"x"})", R"({"id":4,"name":"C4"})"), {},
                     [](SecureStore& secure) {
                         Session session(&secure);
                         load(session);
                         EXPECT_FALSE(session.error());
                         return int(session.channels().size());
                     }});
    all.append(Store{"bumpers", "bumpers_v1", false, false,
                     listDocument(R"({"id":"b1","name":"One"})", R"({"id":"b2","interval":"often"})",
                                  R"({"id":"b3","name":"Three"})"),
                     {},
                     [](SecureStore&) {
                         BumperLibrary bumpers;
                         load(bumpers);
                         return int(bumpers.bumpers().size());
                     }});
    all.append(Store{"playlists", "tv_playlists_v1", false, false,
                     listDocument(R"({"id":"p1","name":"One"})", R"({"id":"p2","items":"x"})",
                                  R"({"id":"p3","name":"Three"})"),
                     {},
                     [](SecureStore&) {
                         PlaylistLibrary playlists;
                         load(playlists);
                         int good = 0;
                         for (const PlaylistPtr& p : playlists.playlists()) good += p->id() == "p1" || p->id() == "p3";
                         return good;
                     }});
    all.append(Store{"songs", "songs_v1", false, false,
                     listDocument(R"({"id":"s1","title":"One"})", R"({"id":"s2","title":2})",
                                  R"({"id":"s3","title":"Three"})"),
                     {},
                     [](SecureStore&) {
                         SongLibrary songs;
                         load(songs);
                         return int(songs.songs().size());
                     }});
    const QString goodItem1 = R"({"path":"/media/a.mp4"})";
    const QString badItem = R"({"path":"/media/b.mp4","favorite":"yes"})";
    const QString goodItem2 = R"({"path":"/media/c.png"})";
    all.append(Store{"media library", "media_library_v1", false, true,
                     [=](Damage d) -> QVariant {
                         switch (d) {
                         case Damage::damaged: return QStringList{goodItem1, "{\"path\":\"/me"};
                         case Damage::empty: return QStringList{QString()};
                         case Damage::wrongTypes: return QStringList{"[\"/media/a.mp4\"]", "{\"path\":3}"};
                         case Damage::badRecordInTheMiddle: return QStringList{goodItem1, badItem, goodItem2};
                         }
                         return {};
                     },
                     [=](Damage d) -> QStringList {
                         switch (d) {
                         case Damage::damaged: return {"{\"path\":\"/me"};
                         case Damage::empty: return {QString()};
                         case Damage::wrongTypes: return {"[\"/media/a.mp4\"]", "{\"path\":3}"};
                         case Damage::badRecordInTheMiddle: return {badItem};
                         }
                         return {};
                     },
                     [](SecureStore&) {
                         MediaLibrary media;
                         load(media);
                         return int(media.items().size());
                     }});
    return all;
}

// Writes a store's stored value where the store keeps it.
void store(const Store& s, const QVariant& value, MemorySecureBackend::State& secrets) {
    if (s.secure)
        secrets.entries.insert(s.key, value.toString());
    else if (value.typeId() == QMetaType::QStringList)
        PreferenceStore::instance().setStringList(s.key, value.toStringList());
    else
        PreferenceStore::instance().setString(s.key, value.toString());
}

// What the copies kept of a store's key hold, oldest first.
QVariantList keptCopies(const Store& s, const MemorySecureBackend::State& secrets) {
    QVariantList held;
    if (s.secure) {
        for (const QString& copy : keptAsideCopiesOf(s.key, secrets.entries.keys())) held.append(secrets.entries.value(copy));
        return held;
    }
    const PreferenceStore& prefs = PreferenceStore::instance();
    // A list store's copy is a list (the file keeps a list of one as a text: read it as a list).
    for (const QString& copy : keptAsideCopiesOf(s.key, prefs.keys())) {
        if (!s.list && prefs.getString(copy))
            held.append(*prefs.getString(copy));
        else
            held.append(prefs.getStringList(copy).value_or(QStringList()));
    }
    return held;
}

// What a copy of a damaged value holds.
QVariant expectedCopy(const Store& s, Damage damage, const QVariant& value) {
    if (s.secure) return value.toString();
    if (s.list) return s.keptAside(damage);
    return value;
}

}  // namespace
