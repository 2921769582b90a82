// A running engine over the recording core with its studio library, a Bible of its own read
// from a small set of translations written for the test, and the presenter controller on top.
#pragma once

#include "services/work/work_pools.h"
#include "app/services/change_counter.h"
#include "app/services/engine/engine_fixture.h"
#include "services/graphics/presenter/app_assets.h"
#include "services/graphics/presenter/bible.h"
#include "services/graphics/presenter_controller.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <memory>

// A book whose chapter k holds versesPerChapter[k - 1] verses, each "<abbr> c:v text".
inline QJsonObject bibleBook(const QString& name, const QString& abbr, const QList<int>& versesPerChapter) {
    QJsonArray chapters;
    for (int c = 0; c < versesPerChapter.size(); ++c) {
        QJsonArray verses;
        for (int v = 1; v <= versesPerChapter[c]; ++v) verses.append(QStringLiteral("%1 %2:%3 text").arg(abbr).arg(c + 1).arg(v));
        chapters.append(verses);
    }
    return QJsonObject{{"n", name}, {"a", abbr}, {"c", chapters}};
}

inline Song twoSlideSong() {
    Song song;
    song.id = "s1";
    song.title = "Amazing Grace";
    song.sections = {{"v1", SongSectionType::verse, 1, "Amazing grace\nhow sweet the sound\nthat saved\na wretch"},
                     {"c", SongSectionType::chorus, std::nullopt, "a\nb"}};
    song.arrangement = {"v1", "c"};
    return song;
}

// The native core the fixture's engine runs on: the recording stand-in unless a test program
// sets the real one before its tests run.
inline NativeCore* controllerTestCore = nullptr;

class ControllerTest : public ::testing::Test {
protected:
    // `startEngine` false leaves the engine as it is before init().
    void SetUp() override { setUpWith(true); }

    void setUpWith(bool startEngine) {
        ASSERT_TRUE(assets.isValid());
        ASSERT_TRUE(QDir(assets.path()).mkpath("assets/bible"));
        writeBible("kjv", {bibleBook("Genesis", "Gen", {3, 2}), bibleBook("Exodus", "Exod", {2}),
                           bibleBook("Leviticus", "Lev", {1})});
        writeBible("web", {bibleBook("Genesis", "Gen", {2, 2})});
        app_assets::setRoot(assets.path());
        if (startEngine) {
            ASSERT_TRUE(f.start());
            settle();
        }
        ASSERT_TRUE(waitFor(bible.select("kjv")));
        controller = std::make_unique<PresenterController>(*f.engine, *f.studio, &bible);
        drainEvents();  // the preferences are read
    }

    // Drawings and loads still on the thread pool may reach the controller or the engine: let
    // them finish before either goes.
    void TearDown() override {
        work::waitForIdle();
        drainEvents();
        controller.reset();
        work::waitForIdle();
        drainEvents();
        app_assets::setRoot(QString());
    }

    void writeBible(const QString& id, const QList<QJsonObject>& books) {
        QJsonArray list;
        for (const QJsonObject& b : books) list.append(b);
        QFile file(assets.filePath("assets/bible/" + id + ".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"books", list}}).toJson());
    }

    // Lets drawings finish and the engine mirror the studio as it now stands.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            work::waitForIdle();
            f.settle();
        }
    }

    BibleRef ref(int book, int chapter, int verse) {
        std::optional<BibleRef> r = bible.at(bible.books().at(book), chapter, verse);
        EXPECT_TRUE(r);
        return *r;
    }

    QList<SourcePtr> ofType(SourceType type) const {
        QList<SourcePtr> found;
        for (const SourcePtr& s : f.studio->sources())
            if (s->type == type) found.append(s);
        return found;
    }
    SourcePtr first(SourceType type) const {
        const QList<SourcePtr> all = ofType(type);
        return all.isEmpty() ? nullptr : all.first();
    }
    SourcePtr lowerThird() const { return first(SourceType::lowerThird); }
    SourcePtr presenter() const { return first(SourceType::presenter); }

    bool staged(const SourcePtr& source) const { return f.engine->graphics().stagedLayers().contains(source->id); }
    QString programName() const {
        const ScenePtr s = f.studio->programScene();
        return s ? s->name() : QStringLiteral("(none)");
    }
    QString previewName() const {
        const ScenePtr s = f.studio->previewScene();
        return s ? s->name() : QStringLiteral("(none)");
    }

    // Removes every source (their layers go with them); the scenes stay, empty.
    void emptyStudio() {
        for (const SourcePtr& s : f.studio->sources()) f.studio->removeSource(s);
        settle();
    }

    QTemporaryDir assets;
    EngineFixture f{controllerTestCore};
    Bible bible;
    std::unique_ptr<PresenterController> controller;
};
