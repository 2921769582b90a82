/*
 * Exercises a broadcast history against the "history" text of the preference store. Most tests put
 * JSON there through the fixture or start with none, load a BroadcastHistory, then compare its
 * entries, the JSON it saved and how often it signalled a change. The store is one shared
 * instance, so the fixture points it at the test's own folder before anything reads or writes. The
 * last test needs no history and checks only the date text that entries are saved with.
 */
#include "services/store/history.h"

#include "services/store/preference_store.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
    }
    void store(const QString& text) { PreferenceStore::instance().setString("history", text); }
    QJsonArray stored() {
        // A missing value or text that isn't a JSON array gives an empty array here, so a size of
        // 0 doesn't tell "nothing saved" from "an empty list saved".
        return QJsonDocument::fromJson(PreferenceStore::instance().getString("history").value_or("").toUtf8()).array();
    }
    // Channels are numbered from c0 in stored order, which lets a test tell from a channel name
    // which entries were cut.
    static QString entries(int count) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(QJsonObject{{"channel", QString("c%1").arg(i)}, {"started", "2024-05-01T10:00:00.000"},
                                    {"ended", "2024-05-01T11:00:00.000"}});
        return QString::fromUtf8(QJsonDocument(list).toJson());
    }
    PreferenceFolder dir_;
};

TEST_F(HistoryTest, StoredDocumentsLoadEveryEntryThatCanBeRead) {
    struct Case {
        const char* name;
        QString text;
        int count;
    } cases[] = {
        {"not json", "{{{", 0},
        {"not an array", R"({"channel": "x"})", 0},
        {"a non-object is left out", R"([{"channel": "a"}, 5, {"channel": "b"}])", 2},
        {"a bad entry is left out", R"([{"channel": "a"}, {"bytes": "lots"}, {"channel": "b"}])", 2},
        {"250 entries all load", entries(250), 250},
    };
    for (const Case& c : cases) {
        store(c.text);
        BroadcastHistory h;
        int notified = 0;
        // Connected before load() so that the signal of the load itself is counted: one per load,
        // even when nothing could be read.
        QObject::connect(&h, &BroadcastHistory::changed, [&] { ++notified; });
        h.load();
        EXPECT_EQ(h.entries().size(), c.count) << c.name;
        EXPECT_EQ(notified, 1) << c.name;
    }
}

TEST_F(HistoryTest, EntryFieldsDecode) {
    store(R"([{"channel": "Main", "started": "2024-05-01T10:00:00.000", "ended": null, "bytes": 1.5e9,
               "reconnects": 2, "bitrate": 2500, "peak": 3000, "dropped": 7, "destinations": ["Main", "YouTube"],
               "resolution": "1280x720@30", "reason": "Ended by operator", "recording": null},
              {"started": "2024-05-01T08:00:00.123456", "ended": "2024-05-01T09:30:00Z"},
              {"started": "yesterday"}])");
    BroadcastHistory h;
    h.load();
    ASSERT_EQ(h.entries().size(), 3);
    const BroadcastEntry& a = *h.entries()[0];
    EXPECT_EQ(a.channel, "Main");
    EXPECT_EQ(a.bytes, 1500000000);
    EXPECT_EQ(a.destinations, QStringList({"Main", "YouTube"}));
    EXPECT_EQ(a.reason, QString("Ended by operator"));
    EXPECT_FALSE(a.recording);
    // An entry without an end counts as zero length.
    ASSERT_TRUE(a.ended);
    EXPECT_EQ(*a.ended, a.started);
    EXPECT_EQ(a.durationMs(), 0);

    const BroadcastEntry& b = *h.entries()[1];
    // The stored fraction .123456 is finer than a millisecond, and 123 is what remains of it.
    EXPECT_EQ(b.started.time().msec(), 123);
    ASSERT_TRUE(b.ended);
    EXPECT_EQ(b.ended->timeSpec(), Qt::LocalTime);
    // Compared in UTC because the local clock time of 09:30Z depends on the machine's time zone.
    EXPECT_EQ(b.ended->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));

    // An unreadable start is the time of loading.
    EXPECT_LE(std::abs(h.entries()[2]->started.msecsTo(QDateTime::currentDateTime())), 5000);
}

TEST_F(HistoryTest, BeginPutsNewestFirstAndKeeps200) {
    store(entries(250));
    BroadcastHistory h;
    h.load();
    const BroadcastEntryPtr e = h.begin("Live", 2500, {"Live"}, "1920x1080@30");
    ASSERT_EQ(h.entries().size(), 200);
    EXPECT_EQ(h.entries().first(), e);
    // Loading kept all 250; begin() makes 251 and cuts the tail to 200, so the new entry is
    // followed by c0 to c198.
    EXPECT_EQ(h.entries().last()->channel, "c198");
    const QJsonArray saved = stored();
    ASSERT_EQ(saved.size(), 200);
    EXPECT_EQ(saved[0].toObject().value("channel").toString(), "Live");
    EXPECT_TRUE(saved[0].toObject().value("ended").isNull());
    // Unset fields are written too, "ended" as null, so an entry that has just begun already has
    // its full set of keys.
    EXPECT_EQ(saved[0].toObject().keys().size(), 12);
}

TEST_F(HistoryTest, RunningEntryGrowsTouchSavesAndClearEmpties) {
    BroadcastHistory h;
    h.load();
    int notified = 0;
    QObject::connect(&h, &BroadcastHistory::changed, [&] { ++notified; });
    const BroadcastEntryPtr e = h.begin("Live", 2500, {}, "1280x720@30");
    const qint64 first = e->durationMs();
    QThread::msleep(20);
    // With no end set, the duration is measured up to now, so it grows across the sleep.
    EXPECT_GT(e->durationMs(), first);

    // The pointer from begin() shares the entry held in the history, so these edits reach the
    // saved text once touch() is called.
    e->bytes = 12345;
    e->ended = e->started.addSecs(90);
    e->reason = "Ended by operator";
    h.touch();
    // One signal from begin() and one from touch(); the load came before the connection, and
    // editing fields signals nothing.
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(e->durationMs(), 90000);
    const QJsonObject saved = stored()[0].toObject();
    EXPECT_EQ(saved.value("bytes").toInteger(), 12345);
    EXPECT_EQ(saved.value("reason").toString(), "Ended by operator");

    // What was saved reads back as the same entry.
    PreferenceStore::usePath(dir_.filePath("prefs.ini"));
    BroadcastHistory again;
    again.load();
    ASSERT_EQ(again.entries().size(), 1);
    EXPECT_EQ(again.entries()[0]->started, e->started);
    EXPECT_EQ(again.entries()[0]->ended, e->ended);
    EXPECT_EQ(again.entries()[0]->resolution, "1280x720@30");

    h.clear();
    EXPECT_TRUE(h.entries().isEmpty());
    EXPECT_EQ(stored().size(), 0);
    EXPECT_EQ(notified, 3);
}

TEST_F(HistoryTest, DatesAreWrittenAsLocalIsoWithMilliseconds) {
    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5, 67));
    // Milliseconds are padded to three digits: 67 becomes .067.
    EXPECT_EQ(BroadcastEntry::formatDate(t), "2024-01-02T03:04:05.067");
    EXPECT_EQ(BroadcastEntry::parseDate("2024-01-02T03:04:05.067"), t);
    EXPECT_FALSE(BroadcastEntry::parseDate("02/01/2024"));
}

}  // namespace
