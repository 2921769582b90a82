/*
 * Drives the studio library against a real preference file and an in-memory secure store, and
 * checks each result in up to three places: the library's own records, the JSON text kept under
 * the preference key, and the entries of the secure store. A test that needs a particular studio
 * stores its document first and then calls the loading helper, since the library reads the
 * document at load. Edits then go through the library, which notifies its listeners and saves.
 * Another run of the program is imitated by pointing the preference store at the same file again
 * and loading a second library. Stream keys take a separate path, through the secure store, so
 * those tests also make that store fail, answer slowly or come back.
 */
#include "services/store/studio_library.h"

#include "models/studio_document.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"
#include "support/kept_aside.h"

#include <QJsonArray>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Holds what has to outlive a library: the preference folder, the secure store and the secrets
// behind it. The libraries are locals of the tests and take a raw pointer to the secure store, so
// a library must be gone before secure_ is replaced.
class StudioLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
        // The state is shared with the backend, which moves into the store below. Through this
        // second handle a test can still read the entries, or switch the store to unavailable or
        // slow, while it is in use.
        secrets_ = std::make_shared<MemorySecureBackend::State>();
        secure_ = std::make_unique<SecureStore>(std::make_unique<MemorySecureBackend>(secrets_));
    }

    // Builds a library on the current stores and waits until its load has finished, so callers can
    // use the records at once. Whatever the load should find must be stored beforehand.
    std::unique_ptr<StudioLibrary> loaded() {
        auto library = std::make_unique<StudioLibrary>(secure_.get());
        // Connected before the load, so the notification that the load itself sends is counted
        // too. Tests that count only their own edits set notified_ back to 0 afterwards.
        QObject::connect(library.get(), &StudioLibrary::changed, [this] { ++notified_; });
        EXPECT_TRUE(waitFor(library->load()));
        return library;
    }
    // Gives no value while nothing has been written, which is how a test tells an untouched store
    // from a saved studio.
    std::optional<QString> storedText() { return PreferenceStore::instance().getString("studio_v1"); }
    QJsonObject storedDocument() { return QJsonDocument::fromJson(storedText().value_or("").toUtf8()).object(); }
    // Writes the raw text past the library, so it can also be malformed or carry fields that the
    // library itself would not write.
    void storeDocument(const QString& text) { PreferenceStore::instance().setString("studio_v1", text); }

    // A small studio of scenes A B C D (and one source) written before the library starts.
    void storeScenes(const QStringList& names) {
        QJsonArray scenes;
        // Each scene's id equals its name, so sceneIds() reads directly as the order, and each has
        // one layer on "cam", so removing that source must empty them all.
        for (const QString& n : names)
            scenes.append(QJsonObject{{"id", n}, {"name", n}, {"layers", QJsonArray{QJsonObject{{"source", "cam"}}}}});
        // No programme or preview is named here; the library then takes the first scene as
        // programme.
        storeDocument(QJsonDocument(QJsonObject{{"sources", QJsonArray{QJsonObject{{"id", "cam"}, {"type", "camera"}}}},
                                                {"scenes", scenes}})
                          .toJson());
    }
    static QStringList sceneIds(const StudioLibrary& l) {
        QStringList ids;
        for (const ScenePtr& s : l.scenes()) ids.append(s->id);
        return ids;
    }

    PreferenceFolder dir_;
    std::shared_ptr<MemorySecureBackend::State> secrets_;
    std::unique_ptr<SecureStore> secure_;
    // Counts over every library that loaded() made in the test, not just the latest one.
    int notified_ = 0;
};

// With nothing stored, the load fills in a complete studio in memory and notifies once, but leaves
// the store empty until something is changed.
TEST_F(StudioLibraryTest, FirstStartSeedsTheDefaultStudioWithoutWriting) {
    auto library = loaded();
    EXPECT_EQ(notified_, 1);
    EXPECT_FALSE(storedText());

    QStringList sources;
    for (const SourcePtr& s : library->sources()) sources.append(sourceTypeName(s->type) + ":" + s->name());
    // The order matters below, where sources are picked by index: 0 is the camera, 1 the screen, 3
    // and 4 the two holding cards.
    EXPECT_EQ(sources, QStringList({"camera:Camera", "screen:Screen", "mediaDeck:Media deck", "holding:Starting soon",
                                    "holding:Be right back", "logo:Logo", "lowerThird:Lower third", "ticker:Ticker",
                                    "clock:Clock"}));
    QStringList scenes;
    for (const ScenePtr& s : library->scenes()) scenes.append(s->name());
    EXPECT_EQ(scenes, QStringList({"Camera", "Screen", "Screen + camera", "Media deck", "Starting soon", "Be right back"}));
    ASSERT_TRUE(library->programScene());
    EXPECT_EQ(library->programScene()->name(), "Starting soon");
    EXPECT_FALSE(library->preview());

    const auto src = library->sources();
    // The picture-in-picture scene: layers name their sources by id, with the screen first and the
    // camera second. Comparing whole LayerDef values pins every default of the two layers at once.
    const ScenePtr pip = library->scenes()[2];
    ASSERT_EQ(pip->layers.size(), 2);
    EXPECT_EQ(pip->layers[0], (LayerDef{src[1]->id, 0, 0, 1, 1, 1, 1, true, 0}));
    EXPECT_EQ(pip->layers[1], (LayerDef{src[0]->id, 0.7, 0.66, 0.27, 0.3, 1, 2, true, 0.12}));
    EXPECT_EQ(library->scenes()[0]->layers[0].fit, int(LayerFit::cover));
    EXPECT_EQ(library->scenes()[4]->layers[0].fit, int(LayerFit::stretch));
    // Read as a 64-bit number because the colour, 4279641147 in decimal, is larger than a signed
    // 32-bit int can hold.
    EXPECT_EQ(src[4]->get<qint64>("argb", 0), qint64(0xFF16243B));
    EXPECT_EQ(src[3]->get<QString>("subtitle", ""), "We'll be live in a moment");
    EXPECT_EQ(library->overlays().size(), 4);

    // The first change writes the whole studio.
    library->setPreview(library->scenes()[0]);
    // Decoded afresh from the stored text, so the counts show that changing just the preview saved
    // the seeded sources and scenes as well.
    const StudioDocument doc = StudioDocument::decode(storedText().value_or(""));
    EXPECT_EQ(doc.sources.size(), 9);
    EXPECT_EQ(doc.scenes.size(), 6);
    EXPECT_EQ(doc.preview, library->scenes()[0]->id);
    EXPECT_EQ(doc.program, library->program());
}

// The second scene's layer has text where "x" needs a number. That layer alone is dropped: its
// scene stays, now empty, so the programme id "s2" still finds its scene.
TEST_F(StudioLibraryTest, APartlyBadDocumentKeepsEverythingButTheBadLayer) {
    const QString text = R"({"sources": [{"id": "cam", "type": "camera", "name": "Cam"}],
                      "scenes": [{"id": "s1", "name": "One", "layers": [{"source": "cam"}]},
                                 {"id": "s2", "name": "Two", "layers": [{"source": "cam", "x": "left"}]}],
                      "program": "s2", "preview": "s1"})";
    storeDocument(text);
    auto library = loaded();
    ASSERT_EQ(library->sources().size(), 1);
    ASSERT_EQ(library->scenes().size(), 2);
    EXPECT_TRUE(library->scenes()[1]->layers.isEmpty());
    EXPECT_EQ(library->program(), QString("s2"));
    EXPECT_EQ(library->preview(), QString("s1"));
    // The text as it was stays aside, also once the first change has rewritten the studio.
    library->setPreview(library->scenes()[1]);
    EXPECT_EQ(keptAsideText("studio_v1"), text);
}

// Text that is not JSON leads to the same 9 sources and 6 scenes as a first start. The
// setPreview() call then overwrites the stored text, and the unreadable original must still be
// found aside after that.
TEST_F(StudioLibraryTest, UnreadableDocumentSeedsTheDefaults) {
    storeDocument("this is not json");
    auto library = loaded();
    EXPECT_EQ(library->sources().size(), 9);
    EXPECT_EQ(library->scenes().size(), 6);
    library->setPreview(library->scenes()[0]);
    EXPECT_EQ(keptAsideText("studio_v1"), "this is not json");
}

TEST_F(StudioLibraryTest, SourcesAreAddedEditedAndRemovedWithTheirLayers) {
    storeScenes({"A", "B"});
    auto library = loaded();
    notified_ = 0;
    // Without a name the source takes the default for its type; the next one passes a name, which
    // wins over the default.
    const SourcePtr clock = library->addSource(SourceType::clock, newSourceConfig(SourceType::clock));
    EXPECT_EQ(clock->name(), "Clock");
    const SourcePtr named = library->addSource(SourceType::image, {}, QString("Poster"));
    EXPECT_EQ(named->name(), "Poster");
    // The lookup returns the very record that addSource() handed out, so a pointer held by a
    // caller stays valid for later edits.
    EXPECT_EQ(library->source(clock->id), clock);
    EXPECT_EQ(notified_, 2);

    // A plain edit runs the function on the record, notifies once and has saved by the time it
    // returns, so the text can be checked straight away.
    library->editSource(clock, [](SourceDef& s) { s.config.insert("format", "12h"); });
    EXPECT_EQ(notified_, 3);
    EXPECT_TRUE(storedText()->contains("\"12h\""));

    // Programme is on A and preview now on B, so the removal is checked through both of them as
    // well as through the scene list.
    library->setPreview(library->scenes()[1]);
    const SourcePtr cam = library->source("cam");
    library->removeSource(cam);
    EXPECT_FALSE(library->source("cam"));
    for (const ScenePtr& s : library->scenes()) EXPECT_TRUE(s->layers.isEmpty()) << s->name().toStdString();
    EXPECT_TRUE(library->programScene()->layers.isEmpty());
    EXPECT_TRUE(library->previewScene()->layers.isEmpty());
    // The quotes are part of the search, so it matches "cam" as an id or as a layer's source, but
    // not the type "camera".
    EXPECT_FALSE(storedText()->contains("\"cam\""));

    // Removing a record that is not there still notifies and saves.
    const int before = notified_;
    library->removeSource(std::make_shared<SourceDef>("ghost", "Ghost", SourceType::image));
    EXPECT_EQ(notified_, before + 1);
}

TEST_F(StudioLibraryTest, RemovingScenes) {
    storeScenes({"A", "B", "C"});
    auto library = loaded();
    // Programme B and preview C, so the two removals below hit one role each.
    library->setProgram(library->scenes()[1]);
    library->setPreview(library->scenes()[2]);

    // The programme cannot stay without a scene, so it falls back to the first one left, A.
    library->removeScene(library->scenes()[1]);  // the programme scene
    EXPECT_EQ(sceneIds(*library), QStringList({"A", "C"}));
    EXPECT_EQ(library->program(), QString("A"));
    // The list is now A, C, so index 1 is C. Unlike the programme, the preview is cleared and does
    // not move to another scene.
    library->removeScene(library->scenes()[1]);  // the preview scene
    EXPECT_FALSE(library->preview());
    EXPECT_EQ(StudioDocument::decode(*storedText()).scenes.size(), 1);

    // The last scene stays, and nobody hears about it.
    const int before = notified_;
    library->removeScene(library->scenes()[0]);
    EXPECT_EQ(library->scenes().size(), 1);
    EXPECT_EQ(notified_, before);
}

// The target counts positions before the scene is taken out, so a move down lands one lower than
// the number given: 0 to 3 puts A in front of D, giving B C A D, and 1 to 4 puts B at the end. An
// equal target or a source index outside the list (5 or -1 of four scenes) changes nothing.
TEST_F(StudioLibraryTest, ReorderingScenes) {
    struct Case {
        int from;
        int to;
        QStringList order;
    } cases[] = {
        {0, 3, {"B", "C", "A", "D"}}, {3, 0, {"D", "A", "B", "C"}}, {1, 4, {"A", "C", "D", "B"}},
        {2, 2, {"A", "B", "C", "D"}}, {5, 0, {"A", "B", "C", "D"}}, {-1, 2, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        // Every case starts again from A B C D, since the reordering of the case before has been
        // saved.
        storeScenes({"A", "B", "C", "D"});
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
        auto library = loaded();
        library->reorderScenes(c.from, c.to);
        EXPECT_EQ(sceneIds(*library), c.order) << c.from << "->" << c.to;
    }
}

TEST_F(StudioLibraryTest, DuplicatedSceneIsIndependentAndFollowsTheOriginal) {
    storeScenes({"A", "B"});
    auto library = loaded();
    const ScenePtr a = library->scenes()[0];
    // Set directly on the shared record, without an edit call, to show that the copy takes the
    // record's present state.
    a->background = 0xFF102030;
    const ScenePtr copy = library->duplicateScene(a);
    EXPECT_EQ(sceneIds(*library), QStringList({"A", copy->id, "B"}));
    EXPECT_EQ(copy->name(), "A copy");
    EXPECT_EQ(copy->background, 0xFF102030);
    EXPECT_EQ(copy->layers, a->layers);
    // Moving the copy's layer to 0.5 must leave the original at 0.0, so the layers have to be
    // copied and not shared. The call also shows that editSource() accepts scenes, as it does
    // destinations further down.
    library->editSource(copy, [](SceneDef& s) { s.layers[0].x = 0.5; });
    EXPECT_DOUBLE_EQ(a->layers[0].x, 0.0);

    // This scene is not in the library, so there is no original to follow and the copy goes to the
    // front.
    const ScenePtr outsider = std::make_shared<SceneDef>("zz", "Z");
    library->duplicateScene(outsider);
    EXPECT_EQ(library->scenes()[0]->name(), "Z copy");
}

TEST_F(StudioLibraryTest, ListenerThatEditsInsideANotification) {
    storeScenes({"A", "B"});
    auto library = loaded();
    const SourcePtr lower = library->addSource(SourceType::lowerThird, newSourceConfig(SourceType::lowerThird));
    // Like the engine's auto-hide: a change to "visible" makes the listener change the library again.
    int nested = 0;
    // Connected after the counter in loaded(), so each notification is counted before this
    // listener reacts. The condition is false once the nested edit is done, which ends the
    // recursion.
    QObject::connect(library.get(), &StudioLibrary::changed, [&] {
        if (lower->get<bool>("visible", false)) {
            ++nested;
            library->editSource(lower, [](SourceDef& s) { s.config.insert("visible", false); });
        }
    });
    notified_ = 0;
    library->editSource(lower, [](SourceDef& s) { s.config.insert("visible", true); });
    EXPECT_EQ(nested, 1);
    // Two in all: setting "visible" to true notifies, the listener sets it to false and that
    // notifies again, and the second pass through the listener does nothing.
    EXPECT_EQ(notified_, 2);
    const StudioDocument doc = StudioDocument::decode(*storedText());
    // The outer edit must not save its older value over the nested one. The fallback is true, so a
    // missing entry fails the check as well.
    EXPECT_FALSE(doc.sources.last()->get<bool>("visible", true));
}

TEST_F(StudioLibraryTest, DestinationKeysLiveInTheSecureStoreOnly) {
    storeScenes({"A"});
    auto library = loaded();
    // The address and the key are given together but part ways on saving: the address goes into
    // the document, the key into the secure store under a name made from the destination's id.
    const DestinationPtr yt =
        library->addDestination("YouTube", "youtube", {"rtmp://a.rtmp.youtube.com/live2", "yt-key-123"});
    EXPECT_TRUE(yt->enabled);
    EXPECT_EQ(secrets_->entries.value(StudioLibrary::streamKeyName(yt->id)), "yt-key-123");
    EXPECT_FALSE(storedText()->contains("yt-key-123"));
    EXPECT_TRUE(storedText()->contains("rtmp://a.rtmp.youtube.com/live2"));

    library->editSource(yt, [](Destination& d) { d.target.streamKey = "yt-key-456"; });
    EXPECT_EQ(secrets_->entries.value(StudioLibrary::streamKeyName(yt->id)), "yt-key-456");

    // The next run gets the key back from the secure store.
    PreferenceStore::usePath(dir_.filePath("prefs.ini"));
    // The document holds no key, so the loaded target is complete only because the load has joined
    // it with the entry from the secure store.
    auto again = loaded();
    ASSERT_EQ(again->destinations().size(), 1);
    EXPECT_EQ(again->destinations()[0]->target.streamKey, "yt-key-456");
    EXPECT_TRUE(again->destinations()[0]->target.isComplete());

    // Removing the destination must take its secret along, or an entry would remain that no
    // destination refers to.
    again->removeDestination(again->destinations()[0]);
    EXPECT_TRUE(again->destinations().isEmpty());
    EXPECT_TRUE(secrets_->entries.isEmpty());
}

TEST_F(StudioLibraryTest, OlderDocumentKeyMovesToTheSecureStore) {
    storeDocument(R"({"sources": [{"id": "cam", "type": "camera"}], "scenes": [{"id": "s1"}],
                      "destinations": [{"id": "d1", "name": "Old", "platform": "custom",
                                        "target": {"server_url": "rtmp://ingest/live", "stream_key": "legacy-key"}}]})");
    // The move happens during the load: the key is in the secure store and out of the document
    // before any change is made. The later setPreview() checks that a normal save does not bring
    // it back, while the record in memory keeps it for use.
    auto library = loaded();
    ASSERT_EQ(library->destinations().size(), 1);
    EXPECT_EQ(library->destinations()[0]->target.streamKey, "legacy-key");
    EXPECT_EQ(secrets_->entries.value(StudioLibrary::streamKeyName("d1")), "legacy-key");
    EXPECT_FALSE(storedText()->contains("legacy-key"));
    library->setPreview(library->scenes()[0]);
    EXPECT_FALSE(storedText()->contains("legacy-key"));
    EXPECT_EQ(library->destinations()[0]->target.streamKey, "legacy-key");
}

TEST_F(StudioLibraryTest, OlderDocumentKeyStaysWhileTheSecureStoreIsUnavailable) {
    // Set before the load, so the load's attempt to move the key fails and the document remains
    // the one place that holds it.
    secrets_->unavailable = true;
    storeDocument(R"({"sources": [{"id": "cam", "type": "camera"}], "scenes": [{"id": "s1"}],
                      "destinations": [{"id": "d1", "name": "Old",
                                        "target": {"server_url": "rtmp://ingest/live", "stream_key": "legacy-key"}}]})");
    // The diagnostics are shared by the whole process, so the tests remember the length of the log
    // and look only at the lines added since.
    const qsizetype logged = Diagnostics::instance().lines().size();
    auto library = loaded();
    // Two changes, each of them a save with the key still unmoved, so that a message repeated at
    // every save would show up in the count below.
    library->setPreview(library->scenes()[0]);
    library->setPreview(nullptr);
    EXPECT_TRUE(storedText()->contains("legacy-key"));  // nothing lost
    EXPECT_EQ(library->destinations()[0]->target.streamKey, "legacy-key");

    // The failed write is told as a save failure too (once); the library's own line:
    QStringList lines;
    for (const QString& line : Diagnostics::instance().lines().mid(logged))
        if (!line.contains("Changes to the secure store could not be saved")) lines.append(line);
    ASSERT_EQ(lines.size(), 1);  // said once, not at every change
    EXPECT_TRUE(lines[0].contains("stays in the studio document")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("legacy-key"));

    // A new key entered meanwhile is not written in the clear.
    const DestinationPtr fresh = library->addDestination("New", "custom", {"rtmp://x/live", "brand-new-key"});
    EXPECT_FALSE(storedText()->contains("brand-new-key"));
    EXPECT_EQ(fresh->target.streamKey, "brand-new-key");

    // Once the store is back, the next change moves the key and cleans the document.
    secrets_->unavailable = false;
    // An unrelated change is enough: saving tries both waiting keys again, and the document loses
    // the old one once it is stored.
    library->setPreview(library->scenes()[0]);
    EXPECT_EQ(secrets_->entries.value(StudioLibrary::streamKeyName("d1")), "legacy-key");
    EXPECT_EQ(secrets_->entries.value(StudioLibrary::streamKeyName(fresh->id)), "brand-new-key");
    EXPECT_FALSE(storedText()->contains("legacy-key"));
}

// The secure store refuses the key for a reason that passes (another instance writing its file)
// and stores it when it tries again by itself: the document drops the key then, with no change of
// the studio's own to prompt it.
TEST_F(StudioLibraryTest, OlderDocumentKeyLeavesTheDocumentOnceTheStoreStoresItByItself) {
    secrets_->unavailable = true;
    // A busy store counts as a passing failure, which the secure store retries on its own; the
    // short waits keep the test quick.
    secrets_->unavailableAs = SecureStoreFailure::busy;
    secure_->setRetryWaits(10, 20);
    storeDocument(R"({"sources": [{"id": "cam", "type": "camera"}], "scenes": [{"id": "s1"}],
                      "destinations": [{"id": "d1", "name": "Old",
                                        "target": {"server_url": "rtmp://ingest/live", "stream_key": "legacy-key"}}]})");
    auto library = loaded();
    drainEvents();
    EXPECT_TRUE(storedText()->contains("legacy-key")) << "dropped before the store holds it";

    // From here on the test makes no call that changes the library, so the cleaned document can
    // only come from the retry that succeeded.
    secrets_->unavailable = false;
    ASSERT_TRUE(sleepUntil([&] { return secrets_->entries.contains(StudioLibrary::streamKeyName("d1")); }));
    EXPECT_EQ(secrets_->entries.value(StudioLibrary::streamKeyName("d1")), "legacy-key");
    EXPECT_FALSE(storedText()->contains("legacy-key"));
    EXPECT_EQ(library->destinations()[0]->target.streamKey, "legacy-key");
}

// A destination's key edited twice just before the studio closes, the first write still on its way
// to a slow keyring: the quit step stores the last key when the keyring answers in time; else the
// secure store keeps the last key for the next start (never the studio document), and the next
// start stores it and reads it.
TEST_F(StudioLibraryTest, AStreamKeyNotStoredAtTheQuitIsKeptOutOfTheDocumentForTheNextStart) {
    // An hour, far beyond the 300 ms that the late case allows at the quit, so the answer cannot
    // arrive in time.
    constexpr int kNeverMs = 3'600'000;
    for (const bool answersInTime : {true, false}) {
        const std::string what = answersInTime ? "the keyring answers in time" : "the keyring answers too late";
        storeScenes({"A"});
        // Both cases run in one fixture, so the entries and the delay are reset, and each case has
        // its own file for kept keys so that neither finds the other's.
        secrets_->entries.clear();
        secrets_->answerDelayMs = 0;
        const QString kept = dir_.filePath(answersInTime ? "secrets-in-time" : "secrets-late");
        secure_ = std::make_unique<SecureStore>(std::make_unique<MemorySecureBackend>(secrets_), kept);
        auto library = loaded();
        const DestinationPtr yt = library->addDestination("YouTube", "youtube", {"rtmp://a.rtmp.youtube.com/live2", "yt-key-1"});
        const QString name = StudioLibrary::streamKeyName(yt->id);
        ASSERT_EQ(secrets_->entries.value(name), "yt-key-1") << what;
        // Slowed down only after the first key has landed, so that the entry has an old value
        // which a lost edit would leave behind.
        secrets_->answerDelayMs = answersInTime ? 50 : kNeverMs;
        library->editSource(yt, [](Destination& d) { d.target.streamKey = "yt-key-2"; });
        library->editSource(yt, [](Destination& d) { d.target.streamKey = "yt-key-3"; });
        const qsizetype logged = Diagnostics::instance().lines().size();

        // Returns the names of the entries that were not stored by the deadline. The library is
        // flushed afterwards, so its last save happens with the outcome already known and must
        // still leave the key out.
        const QStringList notStored = secure_->finishAtQuit(QDeadlineTimer(answersInTime ? kHangMs : 300));
        library->flush();

        const QStringList lines = Diagnostics::instance().lines().mid(logged);
        // The search text is the common start of all three keys, so it finds any of them, not just
        // the last.
        EXPECT_FALSE(storedText()->contains("yt-key")) << what;
        EXPECT_TRUE(lines.filter("yt-key").isEmpty()) << what;
        if (answersInTime) {
            EXPECT_TRUE(notStored.isEmpty()) << what;
            EXPECT_EQ(secrets_->entries.value(name), "yt-key-3") << what;
            continue;
        }
        EXPECT_EQ(notStored, QStringList{name}) << what;
        EXPECT_EQ(lines.filter("kept for the next start").size(), 1) << what << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter("kept for this session only").isEmpty()) << what;

        // The next start.
        library.reset();
        // The library has been released by now because it points into the store that is replaced
        // next. The keyring answers at once again, so the kept key can be stored during this
        // start.
        secrets_->answerDelayMs = 0;
        // The same file path is what carries the last key over; the shared entries still hold the
        // first one.
        secure_ = std::make_unique<SecureStore>(std::make_unique<MemorySecureBackend>(secrets_), kept);
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
        auto next = loaded();
        ASSERT_EQ(next->destinations().size(), 1) << what;
        EXPECT_EQ(next->destinations()[0]->target.streamKey, "yt-key-3") << what;
        EXPECT_EQ(secrets_->entries.value(name), "yt-key-3") << what;
        EXPECT_FALSE(storedText()->contains("yt-key")) << what;
    }
}

// The document names a destination without a key, and its entry in the secure store cannot be
// read. The load still finishes with one notification and leaves the key empty in memory.
TEST_F(StudioLibraryTest, UnreadableSecureStoreAtLoadIsLoggedAndNothingIsDeleted) {
    secrets_->entries.insert(StudioLibrary::streamKeyName("d1"), "kept-key");
    secrets_->unavailable = true;
    storeDocument(R"({"sources": [{"id": "cam", "type": "camera"}], "scenes": [{"id": "s1"}],
                      "destinations": [{"id": "d1", "name": "Kept", "target": {"server_url": "rtmp://ingest/live"}}]})");
    const qsizetype logged = Diagnostics::instance().lines().size();
    auto library = loaded();
    EXPECT_EQ(notified_, 1);
    EXPECT_TRUE(library->destinations()[0]->target.streamKey.isEmpty());
    const QStringList lines = Diagnostics::instance().lines().mid(logged);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].contains("could not read the stream key"));

    secrets_->unavailable = false;
    // This saves while the key in memory is empty and the store works again. The empty key came
    // from a failed read, so it must not be taken as a removal of the entry.
    library->setPreview(library->scenes()[0]);
    EXPECT_EQ(secrets_->entries.value(StudioLibrary::streamKeyName("d1")), "kept-key");
}

TEST_F(StudioLibraryTest, ProgrammeAndPreviewFollowTheirIds) {
    storeScenes({"A", "B"});
    auto library = loaded();
    EXPECT_EQ(library->program(), QString("A"));
    library->setProgram(library->scenes()[1]);
    library->setPreview(library->scenes()[0]);
    EXPECT_EQ(library->programScene()->id, "B");
    EXPECT_EQ(library->previewScene()->id, "A");
    library->setPreview(nullptr);
    EXPECT_FALSE(library->previewScene());
    const QJsonObject doc = storedDocument();
    EXPECT_EQ(doc.value("program").toString(), "B");
    // isNull() holds for an explicit JSON null and not for a missing entry, so a cleared preview
    // has to be written as null.
    EXPECT_TRUE(doc.value("preview").isNull());
}

}  // namespace

namespace {

// A stream of edits (a slider drag) tells listeners at every step but writes the document once
// the stream pauses, with its last value; a plain edit in between writes at once.
TEST_F(StudioLibraryTest, StreamedEditsNotifyAtOnceAndWriteTheLastValueSoon) {
    storeScenes({"A"});
    auto library = loaded();
    const SourcePtr clock = library->addSource(SourceType::clock, newSourceConfig(SourceType::clock));
    notified_ = 0;
    // Each of the 20 edits notifies, so listeners follow the drag, but the stored text stays as it
    // was and a write is left pending.
    for (int i = 1; i <= 20; ++i)
        library->editSourceSoon(clock, [i](SourceDef& s) { s.config.insert("speed", i); });
    EXPECT_EQ(notified_, 20);
    EXPECT_TRUE(library->writePending());
    EXPECT_FALSE(storedText()->contains("\"speed\""));

    // Waits for the delayed write while events are handled; the limit of five seconds turns a
    // write that does not come into a failure and not a hang.
    QDeadlineTimer deadline(5000);
    while (library->writePending() && !deadline.hasExpired()) drainEvents();
    EXPECT_FALSE(library->writePending());
    EXPECT_TRUE(storedText()->contains("\"speed\":20")) << storedText()->toStdString();

    // A streamed scene edit is written by the next plain edit, and by flush().
    const ScenePtr scene = library->scenes().first();
    library->editSourceSoon(scene, [](SceneDef& s) { s.setName("Renamed"); });
    EXPECT_FALSE(storedText()->contains("Renamed"));
    // The edit is to another record, but a save writes the whole document, so it carries the
    // waiting scene name along and leaves nothing pending.
    library->editSource(clock, [](SourceDef& s) { s.config.insert("format", "12h"); });
    EXPECT_TRUE(storedText()->contains("Renamed"));
    EXPECT_FALSE(library->writePending());

    library->editSourceSoon(scene, [](SceneDef& s) { s.setName("Again"); });
    library->flush();
    EXPECT_TRUE(storedText()->contains("Again"));

    // The library going away writes what is still waiting.
    library->editSourceSoon(scene, [](SceneDef& s) { s.setName("Last"); });
    // Destroying the library has to write before it returns, as no event loop turn follows in
    // which a delayed write could run.
    library.reset();
    EXPECT_TRUE(storedText()->contains("Last"));
}

}  // namespace
