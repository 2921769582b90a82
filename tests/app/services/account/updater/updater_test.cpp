/*
 * Runs a real Updater against a local HTTP server, with whatever would touch the user replaced:
 * hooks record what would be started, opened or ended, FakePage stands for the window, and a
 * manual clock times the stall and the exit. The usual path is announce() and publish() to set the
 * server's answers, makeUpdater(), then updateNow(), which checks, accepts the offer and waits for
 * the end. The server answers from the test's own event loop, so a test must turn it through
 * waitUntil() or drainEvents(). The Diagnostics log is shared, so SetUp clears it.
 */
#include "services/account/updater.h"

#include "download_server.h"
#include "services/store/diagnostics.h"
#include "support/manual_clock.h"
#include "support/resident_memory.h"
#include "support/qt_test_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

namespace {

// The notice for an accepted update that could not be downloaded, verified or started. The failure
// tests tell their cases apart by the logged reason, not by this text.
const QString kInstallFailed = QString::fromUtf8("Could not install automatically \u2014 opening the download page instead.");

// An Ed25519 key pair made for the test.
class KeyPair {
public:
    // Key generation allocates the key into key_ and the destructor frees it. Hand a KeyPair on by
    // reference: a copy would hold the same pointer and free it again.
    KeyPair() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~KeyPair() { EVP_PKEY_free(key_); }
    QByteArray publicKey() const {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &size);
        return QByteArray(reinterpret_cast<const char*>(raw), int(size));
    }
    QByteArray sign(const QByteArray& data) const {
        unsigned char sig[64];
        size_t size = sizeof sig;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 takes no separate digest, hence the null argument, and signs the whole message
        // in one call. The result is 64 raw bytes, which publish() serves unchanged.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, sig, &size, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char*>(sig), int(size));
    }

private:
    EVP_PKEY* key_ = nullptr;
};

// Records what the updater tells the page. The callbacks it receives are kept in pendingAnswer and
// cancel, so a test decides when the user answers or cancels.
class FakePage : public UpdatePage {
public:
    struct Notice {
        QString text;
        bool error;
    };
    bool stillShown() const override { return shown; }
    void showNotice(const QString& text, bool error) override { notices.append({text, error}); }
    void offerUpdate(const UpdateOffer& offer, std::function<void(bool)> answer) override {
        offers.append(offer);
        pendingAnswer = std::move(answer);
        // With autoAnswer set, the updater is called back before offerUpdate returns. The callback
        // is moved out of pendingAnswer first, so the field is already empty when it runs. Without
        // autoAnswer the offer stays open until the test answers it.
        if (autoAnswer) std::exchange(pendingAnswer, nullptr)(*autoAnswer);
    }
    void showProgress(std::function<void()> cancelFn) override {
        ++progressShown;
        cancel = std::move(cancelFn);
    }
    void setProgress(const QString& line, std::optional<double>) override {
        // Only a changed line is kept. Two entries therefore mean the text has moved on from its
        // first line, which the tests take as the sign that part of the body arrived.
        if (lines.isEmpty() || lines.last() != line) lines.append(line);
    }
    void closeProgress() override { ++progressClosed; }

    bool shown = true;
    std::optional<bool> autoAnswer;
    QList<Notice> notices;
    QList<UpdateOffer> offers;
    std::function<void(bool)> pendingAnswer;
    std::function<void()> cancel;
    QStringList lines;
    int progressShown = 0;
    int progressClosed = 0;
};

QByteArray installerBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The bytes run 0, 131, 11, 142 and so on, repeating every 251. As 251 does not divide a block
    // size such as 65,536, blocks lost or swapped on the way would show when the contents are
    // compared.
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 131) % 251);
    return bytes;
}

// Waits in real time and does not move the manual clock. The condition is called once more for the
// result, so one with side effects must bear being called again after it was true.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    qtTestApp();
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

bool logHas(const QString& text) {
    for (const QString& line : Diagnostics::instance().lines())
        if (line.contains(text)) return true;
    return false;
}

// Holds the server's answers and what the hooks record. Updaters are made inside the tests and so
// end before the members that their hooks and clock point to.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(temp.isValid());
        Diagnostics::instance().clear();
    }

    // Describes an installed build 10 that accepts signatures of projectKey, so an announced build
    // 11 is newer. A test can change a field before passing the result to makeUpdater().
    UpdaterSettings settings() {
        UpdaterSettings s;
        s.panelAddress = server.base();
        s.installedVersion = QStringLiteral("2.0.0");
        s.installedBuild = 10;
        s.publicKey = projectKey.publicKey();
        s.downloadFolder = folder();
        s.checkTimeoutMs = 5000;
        return s;
    }
    std::unique_ptr<Updater> makeUpdater(std::optional<UpdaterSettings> s = std::nullopt) {
        UpdaterHooks hooks;
        hooks.engineBusy = [this] { return engineBusy; };
        // Mode and contents are read here because this is the moment the file would run. The path
        // is recorded even when launchWorks is false, so an entry in launched does not by itself
        // mean a successful start.
        hooks.launch = [this](const QString& program, QString* error) {
            struct stat st {};
            launchedMode = ::stat(QFile::encodeName(program).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
            QFile f(program);
            launchedContent = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            launched << program;
            if (!launchWorks) *error = QStringLiteral("no such program");
            return launchWorks;
        };
        hooks.exit = [this](int code) { exitCodes << code; };
        hooks.openUrl = [this](const QUrl& url) { opened << url; };
        return std::make_unique<Updater>(s ? *s : settings(), hooks, &clock);
    }
    QString folder() const { return temp.filePath(QStringLiteral("cache/updates")); }

    // The address points at the test server, whose loopback http address the updater accepts. The
    // version goes into the JSON unescaped, so it must hold no quote or backslash.
    void announce(const QString& version, qint64 build, const QByteArray& path = "/dl/fennix.AppImage") {
        server.route("/api/app/linux-version",
                     DownloadRoute{200,
                                   QStringLiteral(R"({"available":true,"build":%1,"url":"%2%3","version":"%4","notes":"Faster"})")
                                       .arg(build)
                                       .arg(server.base(), QString::fromLatin1(path), version)
                                       .toUtf8(),
                                   true, -1});
    }
    // Offers the download at `path` with its signature by `signer`.
    void publish(const QByteArray& body, const KeyPair& signer, const QByteArray& path = "/dl/fennix.AppImage",
                 bool contentLength = true) {
        // The signature covers exactly the body served and is found at the same path with ".sig"
        // added. A signer other than projectKey gives a well-formed signature that must still be
        // refused.
        server.route(path, DownloadRoute{200, body, contentLength, -1});
        server.route(path + ".sig", DownloadRoute{200, signer.sign(body), true, -1});
    }
    // Runs the verbose check and says "Update now"; waits until the offer or download ended.
    void updateNow(Updater& updater) {
        page.autoAnswer = true;
        updater.checkNow(&page);
        // asking() is also false before the check has brought an offer, so both conditions are
        // needed. FakePage never removes offers, so a test that calls this again must clear
        // page.offers first, or the wait could end at once. A failed assertion here ends only this
        // helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return !page.offers.isEmpty() && !updater.asking(); }));
    }
    bool downloadRequested() const {
        for (const QByteArray& path : server.requests())
            if (path.startsWith("/dl/")) return true;
        return false;
    }

    // Members are initialised in the order they are declared, so this must stay above server,
    // which starts listening in its constructor.
    bool appReady = (qtTestApp(), true);  // the server needs the application's event loop
    QTemporaryDir temp;
    DownloadServer server;
    ManualClock clock;
    KeyPair projectKey;
    FakePage page;
    bool engineBusy = false;
    bool launchWorks = true;
    QStringList launched;
    int launchedMode = -1;
    QByteArray launchedContent;
    QList<int> exitCodes;
    QList<QUrl> opened;
};

TEST_F(UpdaterTest, CheckOutcomes) {
    // The installed build is 10. An announced 10.9 is cut to 10 and counts as equal, while a build
    // of 0 or an empty address brings neither an offer nor a notice, even on a check the user
    // asked for.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString verboseNotice;  // empty: none
        bool offers;
    } cases[] = {
        {"build 0 is silent", 200, R"({"available":true,"build":0,"url":"https://x/a"})", "", false},
        {"empty url is silent", 200, R"({"available":true,"build":30,"url":""})", "", false},
        {"equal builds are up to date", 200, R"({"available":true,"build":10,"url":"https://x/a"})",
         "You're on the latest version (2.0.0, build 10).", false},
        {"nothing announced", 200, R"({"available":false,"build":30})", "No update is announced right now.", false},
        {"server error", 500, R"({"available":true})", "Could not reach the update server.", false},
        {"not json", 200, "<html>", QString::fromUtf8("Could not check for updates \u2014 check your connection."), false},
        {"build of the wrong type", 200, R"({"available":true,"build":"30","url":"https://x/a"})",
         QString::fromUtf8("Could not check for updates \u2014 check your connection."), false},
        {"whole part of a newer build", 200, R"({"available":true,"build":10.9,"url":"https://x/a"})",
         "You're on the latest version (2.0.0, build 10).", false},
        {"newer build offers", 200, R"({"available":true,"build":11,"url":"https://x/a","version":"3.1","notes":"n"})", "", true},
    };
    for (const auto& c : cases) {
        server.route("/api/app/linux-version", DownloadRoute{c.status, c.body, true, -1});
        // In these cases checkOnce() shows no notice, only a real offer. Each round needs a new
        // updater, since checkOnce() does its work only the first time.
        for (const bool verbose : {true, false}) {
            FakePage fresh;
            auto updater = makeUpdater();
            int finished = 0;
            QObject::connect(updater.get(), &Updater::checkFinished, [&] { ++finished; });
            verbose ? updater->checkNow(&fresh) : updater->checkOnce(&fresh);
            ASSERT_TRUE(waitUntil([&] { return finished == 1; })) << c.name;
            const QString expected = verbose ? c.verboseNotice : QString();
            EXPECT_EQ(fresh.notices.isEmpty() ? QString() : fresh.notices.first().text, expected) << c.name;
            EXPECT_EQ(fresh.offers.size(), c.offers ? 1 : 0) << c.name;
            if (c.offers) {
                EXPECT_EQ(fresh.offers.first().title, QStringLiteral("Quillon 3.1"));
                EXPECT_EQ(fresh.offers.first().notes, QStringLiteral("n"));
            }
        }
    }
    // A plain GET of this platform's endpoint, without the panel's headers.
    EXPECT_EQ(server.requests().last(), QByteArray("/api/app/linux-version"));
    for (const QByteArray& header : server.headers().last()) EXPECT_FALSE(header.toLower().startsWith("authorization"));
}

TEST_F(UpdaterTest, CheckOnceChecksOnlyTheFirstTime) {
    announce("3.1", 11);
    auto updater = makeUpdater();
    int finished = 0;
    QObject::connect(updater.get(), &Updater::checkFinished, [&] { ++finished; });
    updater->checkOnce(&page);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_TRUE(updater->checkDone());
    updater->checkOnce(&page);
    // No second request is expected, so there is nothing to wait for; draining the loop gives a
    // wrong one the chance to reach the server.
    drainEvents();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(page.offers.size(), 1);
}

TEST_F(UpdaterTest, WhileOnAirOrRecordingOnlyTheNoticeShows) {
    announce("3.1", 11);
    engineBusy = true;
    // Unlike the outcomes in CheckOutcomes, this notice shows on both kinds of check. No dialog
    // opens, so asking() stays false and a later check is free to offer.
    for (const bool verbose : {true, false}) {
        FakePage fresh;
        auto updater = makeUpdater();
        int finished = 0;
        QObject::connect(updater.get(), &Updater::checkFinished, [&] { ++finished; });
        verbose ? updater->checkNow(&fresh) : updater->checkOnce(&fresh);
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        ASSERT_EQ(fresh.notices.size(), 1);
        EXPECT_EQ(fresh.notices[0].text,
                  QString::fromUtf8("Quillon 3.1 is ready \u2014 update after the broadcast (Settings \u2192 Check for updates)."));
        EXPECT_FALSE(fresh.notices[0].error);
        EXPECT_TRUE(fresh.offers.isEmpty());
        EXPECT_FALSE(updater->asking());
    }
}

TEST_F(UpdaterTest, SignedDownloadIsStartedAndTheAppEndsAfterTheDelay) {
    const QByteArray body = installerBytes(1'500'000);
    announce("3.1", 11);
    publish(body, projectKey);
    // Something already at the target name is replaced, never written through.
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The target name starts as a link to this file. Writing through the link would change "keep";
    // replacing the link leaves it as it was.
    QFile victim(temp.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    const QString target = folder() + QStringLiteral("/FennixProSetup-3.1.AppImage");
    ASSERT_TRUE(QFile::link(victim.fileName(), target));
    // Opens the folder to other users, so that the permission check below proves the updater
    // narrows a folder that already exists.
    QFile::setPermissions(folder(), QFile::permissions(folder()) | QFile::ReadOther | QFile::ExeOther);

    auto updater = makeUpdater();
    updateNow(*updater);

    ASSERT_EQ(launched, QStringList{target});
    EXPECT_EQ(launchedMode, 0700);
    EXPECT_EQ(launchedContent, body);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup), 0);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep"));
    EXPECT_EQ(page.lines.first(), QString::fromUtf8("Connecting\u2026"));
    EXPECT_EQ(page.lines.last(), QStringLiteral("100 %"));
    EXPECT_TRUE(page.notices.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("update: build 11 (3.1) announced, this is 2.0.0 build 10")));
    EXPECT_TRUE(logHas(QStringLiteral("update: downloaded %1 (1500000 bytes)").arg(target)));

    // The exit comes 1,500 ms after the start: nothing at 1,499, then code 0 on the next
    // millisecond.
    clock.advance(1499);
    EXPECT_TRUE(exitCodes.isEmpty());
    clock.advance(1);
    EXPECT_EQ(exitCodes, QList<int>{0});
}

TEST_F(UpdaterTest, WithoutContentLengthTheLineStaysConnecting) {
    const QByteArray body = installerBytes(1'200'000);
    announce("", 11);
    publish(body, projectKey, "/dl/fennix.AppImage", false);
    auto updater = makeUpdater();
    updateNow(*updater);
    // With no declared length there is no fraction to show. FakePage folds repeated lines, so a
    // single entry means the text never changed.
    EXPECT_EQ(page.lines, QStringList{QString::fromUtf8("Connecting\u2026")});
    EXPECT_EQ(launched, QStringList{folder() + QStringLiteral("/FennixProSetup.AppImage")});
}

TEST_F(UpdaterTest, FailuresOpenTheDownloadPageAndStartNothing) {
    KeyPair stranger;
    // Only the last case leaves the installer behind, as it fails after the size and signature
    // checks have passed. The others must leave nothing under the final name, and none may leave a
    // ".part" file.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString logged;
        bool fileStays;
    } cases[] = {
        {"500 KB is too small", [&] { publish(installerBytes(500'000), projectKey); }, "download too small", false},
        {"signed by another key", [&] { publish(installerBytes(1'100'000), stranger); },
         "the download does not carry a valid signature of this project", false},
        {"signature missing",
         [&] {
             server.route("/dl/fennix.AppImage", DownloadRoute{200, installerBytes(1'100'000), true, -1});
             server.route("/dl/fennix.AppImage.sig", DownloadRoute{404, "", true, -1});
         },
         "the signature could not be fetched: HTTP 404", false},
        {"not found", [&] { server.route("/dl/fennix.AppImage", DownloadRoute{404, "gone", true, -1}); }, "HTTP 404", false},
        {"the program does not start", [&] { publish(installerBytes(1'100'000), projectKey); launchWorks = false; },
         "could not start the update: no such program", true},
    };
    const QString target = folder() + QStringLiteral("/FennixProSetup-3.1.AppImage");
    for (const auto& c : cases) {
        // The cases share the fixture, so traces of the one before must go. launchWorks is set
        // back before arrange() runs, because the last case turns it off there.
        QFile::remove(target);
        Diagnostics::instance().clear();
        page.notices.clear();
        page.offers.clear();
        page.progressClosed = 0;
        opened.clear();
        launched.clear();
        launchWorks = true;
        announce("3.1", 11);
        c.arrange();
        auto updater = makeUpdater();
        updateNow(*updater);
        EXPECT_TRUE(logHas(QStringLiteral("update: download/run failed: ") + c.logged)) << c.name;
        ASSERT_EQ(page.notices.size(), 1) << c.name;
        EXPECT_EQ(page.notices[0].text, kInstallFailed);
        EXPECT_TRUE(page.notices[0].error);
        EXPECT_EQ(page.progressClosed, 1) << c.name;
        EXPECT_EQ(opened, QList<QUrl>{QUrl(server.base() + "/dl/fennix.AppImage")}) << c.name;
        if (launchWorks) {
            EXPECT_TRUE(launched.isEmpty()) << c.name;
        }
        EXPECT_EQ(QFile::exists(target), c.fileStays) << c.name;
        EXPECT_FALSE(QFile::exists(target + ".part")) << c.name;
        // Well past the 1,500 ms exit delay, so an exit scheduled by mistake would show here.
        clock.advance(5000);
        EXPECT_TRUE(exitCodes.isEmpty()) << c.name;
    }
}

TEST_F(UpdaterTest, WithoutAKeyNothingIsDownloaded) {
    announce("3.1", 11);
    publish(installerBytes(1'100'000), projectKey);
    UpdaterSettings s = settings();
    // A missing key does not hide the offer; it stops the update after the user accepts and before
    // anything is requested. The download page still opens, so the user can go on by hand.
    s.publicKey.clear();
    auto updater = makeUpdater(s);
    updateNow(*updater);
    EXPECT_FALSE(downloadRequested());
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(logHas(QStringLiteral("no update signing key is configured")));
}

TEST_F(UpdaterTest, DownloadOutsideHttpsIsRefusedAndItsPageNotOpened) {
    server.route("/api/app/linux-version",
                 DownloadRoute{200, R"({"available":true,"build":11,"url":"http://example.com/fennix.AppImage"})", true, -1});
    auto updater = makeUpdater();
    // Plain http is refused for this host, although the other tests download over http from
    // 127.0.0.1. The refused address is also the one that would be opened as the page, so the user
    // gets the notice alone.
    updateNow(*updater);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(page.notices.size(), 1);
    EXPECT_EQ(page.notices[0].text, kInstallFailed);
    EXPECT_TRUE(logHas(QStringLiteral("not a secure https:// address")));
}

TEST_F(UpdaterTest, CancelDeletesThePartialFileAndShowsNothing) {
    announce("3.1", 11);
    // Sends 300,000 of the 2,000,000 declared bytes and then goes silent, which holds the download
    // open at about 15 % while the test acts.
    server.route("/dl/fennix.AppImage", DownloadRoute{200, installerBytes(2'000'000), true, 300'000});
    auto updater = makeUpdater();
    page.autoAnswer = true;
    updater->checkNow(&page);
    ASSERT_TRUE(waitUntil([&] { return page.lines.size() >= 2; }));  // some of the body arrived
    // Until its signature checks, the download is not under the installer's name.
    ASSERT_TRUE(QFile::exists(folder() + QStringLiteral("/FennixProSetup-3.1.AppImage.part")));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/FennixProSetup-3.1.AppImage")));
    page.cancel();
    ASSERT_TRUE(waitUntil([&] { return !updater->asking(); }));
    // Hidden and system entries are listed too, so a leftover under another name would also be
    // found. Unlike a failure, a cancel brings neither a notice nor the download page.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    EXPECT_TRUE(page.notices.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(UpdaterTest, StalledDownloadEndsAndReleasesTheGuard) {
    announce("3.1", 11);
    server.route("/dl/fennix.AppImage", DownloadRoute{200, installerBytes(2'000'000), true, 100'000});
    auto updater = makeUpdater();
    page.autoAnswer = true;
    updater->checkNow(&page);
    ASSERT_TRUE(waitUntil([&] { return page.lines.size() >= 2; }));
    EXPECT_TRUE(updater->asking());
    // The limit is 60,000 ms of silence, and the manual clock stood still while the first bytes
    // came. This stops one millisecond short, and draining the loop lets a stall reported too
    // early show.
    clock.advance(59'999);
    drainEvents();
    EXPECT_TRUE(updater->asking());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !updater->asking(); }));
    EXPECT_TRUE(logHas(QStringLiteral("the download stalled")));
    EXPECT_EQ(opened.size(), 1);
    // The next check may offer again.
    page.autoAnswer = false;
    updater->checkNow(&page);
    ASSERT_TRUE(waitUntil([&] { return page.offers.size() == 2; }));
}

TEST_F(UpdaterTest, AskingGuardAllowsOneOfferAtATime) {
    announce("3.1", 11);
    auto updater = makeUpdater();
    int finished = 0;
    QObject::connect(updater.get(), &Updater::checkFinished, [&] { ++finished; });
    updater->checkOnce(&page);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    ASSERT_EQ(page.offers.size(), 1);
    EXPECT_TRUE(updater->asking());

    updater->checkNow(&page);  // while the first dialog is open
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    // The second check runs to its end and counts as finished, but the open offer keeps it from
    // asking again.
    EXPECT_EQ(page.offers.size(), 1);

    std::exchange(page.pendingAnswer, nullptr)(false);  // "Later"
    EXPECT_FALSE(updater->asking());
    updater->checkNow(&page);
    ASSERT_TRUE(waitUntil([&] { return finished == 3; }));
    EXPECT_EQ(page.offers.size(), 2);

    // A page that goes away with its dialog open releases the guard too.
    auto gone = std::make_unique<FakePage>();
    // Answers the offer of the third check; left open, it would keep the new page from getting
    // one.
    std::exchange(page.pendingAnswer, nullptr)(false);
    updater->checkNow(gone.get());
    ASSERT_TRUE(waitUntil([&] { return finished == 4; }));
    ASSERT_EQ(gone->offers.size(), 1);
    gone.reset();
    // Checked without turning the event loop: the guard must be free as soon as the page is
    // destroyed, though no answer was given.
    EXPECT_FALSE(updater->asking());
}

TEST_F(UpdaterTest, HiddenPageGetsNothing) {
    announce("3.1", 11);
    page.shown = false;
    auto updater = makeUpdater();
    int finished = 0;
    QObject::connect(updater.get(), &Updater::checkFinished, [&] { ++finished; });
    updater->checkNow(&page);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_TRUE(page.offers.isEmpty());
    EXPECT_FALSE(updater->asking());
}

// Downloads longer than allowed, however the answer describes them, and signature files longer
// than a signature: each fails and is reported, leaves no file, and is never held in memory.
TEST_F(UpdaterTest, OversizedDownloadsFailWithoutAFileOrTheirBodyInMemory) {
    constexpr qint64 kMiB = 1024 * 1024;
    // The download limit is 8 MiB, or 8,388,608 bytes. A 12 MiB body without a length is found out
    // only as its bytes are counted, whereas a declared 100 GiB can be refused from the header. 3
    // MiB under a declared 6 MiB is within the limit but ends too soon. Signatures have their own
    // limit of 4,096 bytes, which 10 KiB passes with or without a length.
    struct Case {
        const char* name;
        DownloadRoute download;
        DownloadRoute signature;
        QString logged;
    } cases[] = {
        {"no length, 12 MiB body", DownloadRoute{200, {}, false, -1, 12 * kMiB, std::nullopt}, {},
         "the download is larger than the 8388608 bytes accepted"},
        {"declares 100 GiB", DownloadRoute{200, {}, true, -1, 12 * kMiB, 100 * 1024 * kMiB}, {},
         "the update announces 107374182400 bytes, more than the 8388608 accepted"},
        {"declares 6 MiB, ends at 3 MiB", DownloadRoute{200, {}, true, -1, 3 * kMiB, 6 * kMiB}, {}, "download incomplete"},
        {"10 KiB signature", DownloadRoute{200, {}, true, -1, 2 * kMiB, std::nullopt},
         DownloadRoute{200, QByteArray(10 * 1024, 'A'), true, -1}, "the signature could not be fetched: the file is longer than 4096 bytes"},
        {"10 KiB signature without a length", DownloadRoute{200, {}, true, -1, 2 * kMiB, std::nullopt},
         DownloadRoute{200, QByteArray(10 * 1024, 'A'), false, -1}, "the signature could not be fetched: the file is longer than 4096 bytes"},
    };
    UpdaterSettings s = settings();
    s.maximumBytes = 8 * kMiB;
    for (const Case& c : cases) {
        Diagnostics::instance().clear();
        page.notices.clear();
        page.offers.clear();
        opened.clear();
        announce("3.1", 11);
        server.route("/dl/fennix.AppImage", c.download);
        // A case without its own signature gets 64 filler bytes, the length of an Ed25519
        // signature, so that its failure comes from the download and not from a missing file.
        server.route("/dl/fennix.AppImage.sig", c.signature.body.isEmpty() ? DownloadRoute{200, QByteArray(64, 's'), true, -1}
                                                                             : c.signature);
        auto updater = makeUpdater(s);
        drainEvents();
        // The idle size is read once the updater exists, and the peak is reset before the
        // download, so that the growth is this case's own. The server runs in the same process and
        // counts too, which is why long bodies are made up piece by piece.
        const qint64 idle = residentBytes();
        ASSERT_TRUE(resetPeakResident());
        updateNow(*updater);
        const qint64 grown = peakResidentBytes() - idle;
        EXPECT_LE(grown, 64 * kMiB) << c.name;
        EXPECT_TRUE(logHas(QStringLiteral("update: download/run failed: ") + c.logged)) << c.name;
        ASSERT_EQ(page.notices.size(), 1) << c.name;
        EXPECT_EQ(page.notices[0].text, kInstallFailed) << c.name;
        EXPECT_EQ(opened.size(), 1) << c.name;
        EXPECT_TRUE(launched.isEmpty()) << c.name;
        EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty()) << c.name;
    }
}

// An announcement is read only up to its bound, whether it declares its length or not: a longer
// one is stopped while it arrives, offers nothing and is logged; one within the bound is read, and
// its notes are cut for the offer.
TEST_F(UpdaterTest, LongAnnouncementsAreStoppedWhileTheyArrive) {
    constexpr qint64 kMiB = 1024 * 1024;
    // The made-up bytes are the letter "u", which needs no escaping, so head, filler and tail join
    // into one valid JSON object whose notes are notesBytes long.
    const auto announcement = [&](qint64 notesBytes, bool contentLength) {
        DownloadRoute route{200, {}, contentLength, -1, notesBytes, std::nullopt};
        route.head = QStringLiteral(R"({"available":true,"build":11,"url":"%1/dl/fennix.AppImage","version":"3.1","notes":")")
                         .arg(server.base())
                         .toUtf8();
        route.tail = R"("})";
        return route;
    };
    struct Case {
        const char* name;
        DownloadRoute route;
        bool offers;
    } cases[] = {
        {"16 MiB with its length", announcement(16 * kMiB, true), false},
        {"16 MiB without a length", announcement(16 * kMiB, false), false},
        {"900 KiB", announcement(900 * 1024, true), true},
    };
    // The bound is 1 MiB. The 900 KiB case has 921,600 bytes of notes and stays below it with the
    // other fields added.
    const QString tooLong = QStringLiteral("update: the announcement is longer than 1048576 bytes; no update is taken from it");
    // Idle: after an ordinary check has set the network layer up.
    announce("3.1", 11);
    {
        auto warm = makeUpdater();
        warm->checkOnce(&page);
        ASSERT_TRUE(waitUntil([&] { return page.offers.size() == 1; }));
    }
    for (const Case& c : cases) {
        Diagnostics::instance().clear();
        FakePage fresh;
        server.route("/api/app/linux-version", c.route);
        auto updater = makeUpdater();
        int finished = 0;
        QObject::connect(updater.get(), &Updater::checkFinished, [&] { ++finished; });
        drainEvents();
        const qint64 idle = residentBytes();
        ASSERT_TRUE(resetPeakResident());
        updater->checkNow(&fresh);
        ASSERT_TRUE(waitUntil([&] { return finished == 1; })) << c.name;
        const qint64 grown = peakResidentBytes() - idle;
        EXPECT_LE(grown, 32 * kMiB) << c.name;
        EXPECT_EQ(fresh.offers.size(), c.offers ? 1 : 0) << c.name;
        EXPECT_EQ(logHas(tooLong), !c.offers) << c.name;
        if (c.offers) {
            ASSERT_EQ(fresh.offers.size(), 1);
            EXPECT_EQ(fresh.offers[0].notes, QString(2000, QLatin1Char('u')) + QString::fromUtf8("\u2026")) << c.name;
        } else {
            ASSERT_EQ(fresh.notices.size(), 1) << c.name;
            // To the user, an announcement that is too long looks like none at all, not like an
            // error; the reason is only in the log.
            EXPECT_EQ(fresh.notices[0].text, QStringLiteral("No update is announced right now.")) << c.name;
            EXPECT_FALSE(fresh.notices[0].error) << c.name;
        }
    }
}

// Unfinished downloads are removed by the next check unless a download running now writes them.
TEST_F(UpdaterTest, UnfinishedDownloadsAreRemovedAtTheNextCheckUnlessOneIsRunning) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    const auto leave = [&](const QString& name) {
        QFile f(folder() + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(70'000, 'p')) == 70'000;
    };
    // Three names for three outcomes: the 2.9 part belongs to no running download and must go, the
    // 3.1 part is being written and must stay, and 3.0 lacks the ".part" ending, so it counts as
    // complete and is left alone.
    const QString abandoned = folder() + QStringLiteral("/FennixProSetup-2.9.AppImage.part");
    const QString running = folder() + QStringLiteral("/FennixProSetup-3.1.AppImage.part");
    const QString finishedDownload = folder() + QStringLiteral("/FennixProSetup-3.0.AppImage");
    ASSERT_TRUE(leave(QStringLiteral("FennixProSetup-2.9.AppImage.part")));
    ASSERT_TRUE(leave(QStringLiteral("FennixProSetup-3.0.AppImage")));

    // A download of 3.1 that is running (it stalls after part of its body).
    announce("3.1", 11);
    server.route("/dl/fennix.AppImage", DownloadRoute{200, installerBytes(2'000'000), true, 300'000});
    auto updater = makeUpdater();
    int finished = 0;
    QObject::connect(updater.get(), &Updater::checkFinished, [&] { ++finished; });
    page.autoAnswer = true;
    updater->checkNow(&page);
    // Waiting for the file's size as well ensures that the part is really on disk before the next
    // check looks at the folder.
    ASSERT_TRUE(waitUntil([&] { return page.lines.size() >= 2 && QFileInfo(running).size() > 0; }));
    ASSERT_TRUE(updater->asking());

    updater->checkNow(&page);
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_FALSE(QFile::exists(abandoned));
    EXPECT_TRUE(QFile::exists(running));
    EXPECT_TRUE(QFile::exists(finishedDownload));
    EXPECT_TRUE(logHas(QStringLiteral("update: removed the unfinished download ") + abandoned));

    // Once no download writes it, the next check removes it too.
    page.cancel();
    ASSERT_TRUE(waitUntil([&] { return !updater->asking(); }));
    // Cancelling deleted the running part, so one is put back under the same name, this time with
    // no download writing it. The answer below is "Later", so that the check does not start a
    // download that creates it again.
    ASSERT_TRUE(leave(QStringLiteral("FennixProSetup-3.1.AppImage.part")));
    page.autoAnswer = false;
    updater->checkNow(&page);
    ASSERT_TRUE(waitUntil([&] { return finished == 3; }));
    EXPECT_FALSE(QFile::exists(running));
    EXPECT_TRUE(QFile::exists(finishedDownload));
}

// Another studio downloading the same update holds its unfinished file: this one neither removes
// it nor writes into it, and does not start its download (nothing is asked of the server); once
// the file is let go, the next download replaces it.
TEST_F(UpdaterTest, AnUnfinishedFileHeldByAnotherDownloadIsLeftAloneAndNoDownloadStarts) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString part = folder() + QStringLiteral("/FennixProSetup-3.1.AppImage.part");
    {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(70'000, 'p')), 70'000);
    }
    QProcess holder;  // another process holds the file's lock, as a running download does
    // flock locks the file before it runs the shell command, so "held" is printed only once the
    // lock is in place. The read then blocks on standard input and keeps the lock until the test
    // closes that pipe.
    holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), part, QStringLiteral("-c"),
                                          QStringLiteral("echo held; read line")});
    QByteArray said;
    // Ending on exit too makes a holder that cannot start fail the test at once, not after the
    // timeout.
    ASSERT_TRUE(waitUntil([&] {
        said += holder.readAllStandardOutput();
        return said.contains("held") || holder.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(holder.state(), QProcess::Running);

    const QByteArray body = installerBytes(1'100'000);
    announce("3.1", 11);
    publish(body, projectKey);
    auto updater = makeUpdater();
    updateNow(*updater);
    EXPECT_FALSE(downloadRequested());
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("update: download/run failed: %1 is being written by another download running now").arg(part)));
    ASSERT_EQ(page.notices.size(), 1);
    EXPECT_EQ(page.notices[0].text, kInstallFailed);
    QFile held(part);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    // The contents are compared in full, because merely opening the file for a new download could
    // have emptied it.
    EXPECT_EQ(held.readAll(), QByteArray(70'000, 'p'));
    held.close();

    // End of input makes the read return, the shell ends and the lock goes with it. The wait for
    // the process keeps the retry from meeting the old lock.
    holder.closeWriteChannel();  // the other download ends
    ASSERT_TRUE(holder.waitForFinished(10000));
    page.offers.clear();
    updateNow(*updater);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launchedContent, body);
    EXPECT_FALSE(QFile::exists(part));
}

TEST_F(UpdaterTest, HostileVersionTextStaysInsideThePrivateFolder) {
    const QByteArray body = installerBytes(1'100'000);
    // Dropping the slashes, semicolon, dollar sign and brackets leaves "....xrm..", a single name
    // that cannot climb out of the folder; the dot of ".AppImage" adds the third dot before the
    // ending. The title still shows the text as announced, since only the file name is filtered.
    announce("../../x;$(rm)/..", 11);
    publish(body, projectKey);
    auto updater = makeUpdater();
    updateNow(*updater);
    ASSERT_EQ(launched.size(), 1);
    const QFileInfo file(launched[0]);
    EXPECT_EQ(file.absolutePath(), QFileInfo(folder()).absoluteFilePath());
    EXPECT_EQ(file.fileName(), QStringLiteral("FennixProSetup-....xrm...AppImage"));
    EXPECT_EQ(page.offers.first().title, QStringLiteral("Quillon ../../x;$(rm)/.."));
}

}  // namespace
