#include "models/channel.h"
#include "screens/account/channel_picker_model.h"
#include "screens/account/destination_presets.h"
#include "screens/account/destinations_model.h"
#include "screens/account/intro_model.h"
#include "screens/account/lock_unreadable_view.h"
#include "screens/account/login_model.h"
#include "screens/account/manual_connection_model.h"
#include "screens/account/onboarding_step.h"
#include "screens/account/pin_models.h"
#include "services/account/api_exception.h"
#include "services/account/app_lock.h"
#include "ui/text/app_locale.h"

#include <gtest/gtest.h>

namespace {

// ---- intro and about ----

TEST(IntroModel, TheLastPageSaysGetStartedAndWidensItsDot) {
    ASSERT_EQ(intro::pageCount(), 8);
    struct Case {
        int page;
        const char* label;
        bool last;
        int next;
    } cases[] = {{0, "Next", false, 1}, {6, "Next", false, 7}, {7, "Get started", true, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(intro::buttonLabel(c.page), QString::fromUtf8(c.label)) << c.page;
        EXPECT_EQ(intro::isLastPage(c.page), c.last) << c.page;
        EXPECT_EQ(intro::nextPage(c.page), c.next) << c.page;
    }
    for (int dot = 0; dot < 8; ++dot) EXPECT_EQ(intro::dotWidth(dot, 7), dot == 7 ? 20 : 7);
}

TEST(IntroModel, PicturesAreFoundBesideTheExecutableNotTheWorkingFolder) {
    const intro::Slide& first = intro::slides().first();
    EXPECT_EQ(intro::picturePath(QStringLiteral("/opt/fennix/bin"), first),
              QStringLiteral("/opt/fennix/bin/assets/intro/01-golive.svg"));
    // Every slide has its own picture and a tint the palette knows.
    QStringList seen;
    for (const intro::Slide& s : intro::slides()) {
        EXPECT_FALSE(seen.contains(s.picture));
        seen << s.picture;
        EXPECT_TRUE(s.tint >= 0 && s.tint <= 2);
    }
}

TEST(AboutModel, VersionLineNamesTheEngineOnlyOnceItRuns) {
    EXPECT_EQ(about::versionLine(false, QString()), QStringLiteral("Quillon · engine — · linux"));
    EXPECT_EQ(about::versionLine(false, QStringLiteral("2.4.1")), QStringLiteral("Quillon · engine — · linux"));
    EXPECT_EQ(about::versionLine(true, QStringLiteral("2.4.1")), QStringLiteral("Quillon · engine 2.4.1 · linux"));
}

// ---- sign-in ----

TEST(LoginModel, RefusesBeforeAnythingIsSent) {
    const QString missing = QStringLiteral("Enter your e-mail (or username) and password.");
    struct Case {
        const char* what;
        QString login, password, address;
        std::optional<QString> refusal;
    } cases[] = {
        {"login of spaces", QStringLiteral("   "), QStringLiteral("pw"), QString(), missing},
        {"empty password", QStringLiteral("sam"), QString(), QString(), missing},
        {"password of spaces is a password", QStringLiteral("sam"), QStringLiteral("  "), QString(), std::nullopt},
        {"empty address: the default panel", QStringLiteral("sam"), QStringLiteral("pw"), QString(), std::nullopt},
        {"https", QStringLiteral("sam"), QStringLiteral("pw"), QStringLiteral("https://panel.example.tv/"), std::nullopt},
        {"plain http to loopback (testing)", QStringLiteral("sam"), QStringLiteral("pw"),
         QStringLiteral("http://127.0.0.1:8080"), std::nullopt},
        {"plain http elsewhere", QStringLiteral("sam"), QStringLiteral("pw"), QStringLiteral("http://panel.example.tv"),
         QStringLiteral("The panel address must start with https:// so that your sign-in stays private.")},
        {"plain http in capitals", QStringLiteral("sam"), QStringLiteral("pw"), QStringLiteral("  HTTP://panel.example.tv "),
         QStringLiteral("The panel address must start with https:// so that your sign-in stays private.")},
    };
    for (const Case& c : cases) EXPECT_EQ(login::refusal(c.login, c.password, c.address), c.refusal) << c.what;
    EXPECT_EQ(login::effectiveAddress(QStringLiteral("  ")), QStringLiteral("https://panel.corvane.com"));
}

TEST(LoginModel, CodeLabelAndFailures) {
    EXPECT_EQ(login::codeToSend(false, QStringLiteral("123456")), std::nullopt);
    EXPECT_EQ(login::codeToSend(true, QStringLiteral("   ")), QStringLiteral("   "));  // the client trims it
    EXPECT_EQ(login::submitLabel(false), QStringLiteral("Sign in"));
    EXPECT_EQ(login::submitLabel(true), QStringLiteral("Verify & sign in"));
    bool twoFactor = false;
    EXPECT_EQ(login::failureText(std::make_exception_ptr(ApiException(QStringLiteral("Code needed"), 422, true)), twoFactor),
              QStringLiteral("Code needed"));
    EXPECT_TRUE(twoFactor);
    EXPECT_EQ(login::failureText(std::make_exception_ptr(ApiTypeError(QStringLiteral("token is not a text"))), twoFactor),
              QStringLiteral("Sign-in failed: token is not a text"));
    EXPECT_FALSE(twoFactor);
}

TEST(OnboardingStep, PinSetUpIsOfferedOnlyOnce) {
    EXPECT_EQ(stepAfterOnboarding(false, false), OnboardingStep::offerLock);
    EXPECT_EQ(stepAfterOnboarding(true, false), OnboardingStep::backToFirst);
    EXPECT_EQ(stepAfterOnboarding(false, true), OnboardingStep::backToFirst);
    EXPECT_EQ(stepAfterOnboarding(true, true), OnboardingStep::backToFirst);
}

// ---- channel picker ----

Channel panelChannel(qint64 id) {
    Channel c;
    c.id = id;
    c.name = QStringLiteral("Channel %1").arg(id);
    c.role = QStringLiteral("owner");
    c.target = StreamTarget{QStringLiteral("rtmps://ingest.example.tv/live"), QStringLiteral("key")};
    return c;
}

QStringList texts(const QList<channel_picker::PillFace>& pills) {
    QStringList out;
    for (const auto& p : pills) out << p.text;
    return out;
}

TEST(ChannelPickerModel, PillsByChannelState) {
    using Tone = channel_picker::PillFace::Tone;
    Channel both = panelChannel(1);
    both.liveNow = true;
    both.onAir = true;
    Channel onAir = panelChannel(2);
    onAir.onAir = true;
    Channel noKey = panelChannel(3);
    noKey.target.streamKey = QStringLiteral("  ");
    noKey.status = QStringLiteral("suspended");
    noKey.liveOnly = true;
    struct Case {
        const char* what;
        Channel channel;
        QStringList texts;
    } cases[] = {
        {"live now and on air: LIVE NOW only", both, {"Owner", "LIVE NOW", "720p30 · 2500 kbps"}},
        {"on air", onAir, {"Owner", "On air", "720p30 · 2500 kbps"}},
        {"off air", panelChannel(4), {"Owner", "Off air", "720p30 · 2500 kbps"}},
        {"plan, suspension and no key", noKey,
         {"Owner", "Off air", "720p30 · 2500 kbps", "Live-only plan", "Suspended", "No stream key"}},
        {"manual: role and host", Channel::makeManual(QString(), {QStringLiteral("rtmp://ingest.example.tv:1935/live"), QStringLiteral("k")}),
         {"Manual destination", "ingest.example.tv"}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(channel_picker::pillsFor(c.channel)), c.texts) << c.what;
    EXPECT_EQ(channel_picker::pillsFor(both)[1].tone, Tone::live);
    EXPECT_TRUE(channel_picker::pillsFor(both)[1].dot);
    EXPECT_EQ(channel_picker::pillsFor(onAir)[1].tone, Tone::ok);
    EXPECT_EQ(channel_picker::pillsFor(noKey)[4].tone, Tone::danger);
    EXPECT_EQ(channel_picker::pillsFor(noKey)[5].tone, Tone::warn);
}

TEST(ChannelPickerModel, OnlyTheChannelOnAirMayBeTappedDuringABroadcast) {
    const Channel a = panelChannel(1), b = panelChannel(2);
    EXPECT_TRUE(channel_picker::mayTap(false, std::nullopt, b));
    EXPECT_TRUE(channel_picker::mayTap(true, a, a));
    EXPECT_FALSE(channel_picker::mayTap(true, a, b));
    EXPECT_FALSE(channel_picker::mayTap(true, std::nullopt, b));
    // Sign-out and switching are blocked while live, connecting or reconnecting, not while idle
    // (recording alone leaves the broadcast idle) or failed.
    struct Case {
        BroadcastState state;
        bool on;
    } cases[] = {{BroadcastState::idle, false}, {BroadcastState::connecting, true}, {BroadcastState::live, true},
                 {BroadcastState::reconnecting, true}, {BroadcastState::failed, false}};
    for (const Case& c : cases) EXPECT_EQ(channel_picker::broadcastOn(c.state), c.on);
}

TEST(ChannelPickerModel, CandidatesAndManualButton) {
    const Channel manual = Channel::makeManual(QStringLiteral("Mine"), {QStringLiteral("rtmp://h/live"), QStringLiteral("k")});
    const QList<Channel> all = channel_picker::candidates({panelChannel(1), panelChannel(2)}, manual);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[2].id, -1);
    EXPECT_EQ(channel_picker::manualButtonText(false), QStringLiteral("Add a destination manually"));
    EXPECT_EQ(channel_picker::manualButtonText(true), QStringLiteral("Edit manual destination"));
}

// ---- manual connection ----

TEST(ManualConnectionModel, Validation) {
    const QString missing = QStringLiteral("Enter the server URL and the stream key.");
    const QString unsupported = QStringLiteral("Only rtmp:// and rtmps:// servers are supported in this version (SRT and WHIP are not).");
    struct Case {
        const char* what;
        QString server, key;
        std::optional<QString> error;
    } cases[] = {
        {"empty address", QString(), QStringLiteral("key"), missing},
        {"key of blanks", QStringLiteral("rtmp://h/live"), QStringLiteral("   "), missing},
        {"srt", QStringLiteral("srt://h:9000"), QStringLiteral("key"), unsupported},
        {"web address", QStringLiteral("https://h/whip"), QStringLiteral("key"), unsupported},
        {"no scheme counts as rtmp", QStringLiteral("host:1935/live"), QStringLiteral("key"), std::nullopt},
        {"scheme in capitals", QStringLiteral("RTMPS://h:443/app"), QStringLiteral("key"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto built = manual_connection::buildChannel(QString(), c.server, c.key, QStringLiteral("custom"));
        if (c.error) {
            EXPECT_EQ(std::get<QString>(built), *c.error) << c.what;
        } else {
            EXPECT_TRUE(std::holds_alternative<Channel>(built)) << c.what;
        }
    }
}

TEST(ManualConnectionModel, SavedValuesAreTrimmedAndNamedAfterThePreset) {
    auto built = manual_connection::buildChannel(QStringLiteral("  "), QStringLiteral("  rtmp://mine.example/live "),
                                                 QStringLiteral(" abc-123\t"), QStringLiteral("youtube"));
    const Channel& c = std::get<Channel>(built);
    EXPECT_EQ(c.target.serverUrl, QStringLiteral("rtmp://mine.example/live"));
    EXPECT_EQ(c.target.streamKey, QStringLiteral("abc-123"));
    EXPECT_EQ(c.name, QStringLiteral("YouTube"));
    EXPECT_EQ(c.id, -1);
    EXPECT_TRUE(c.manual);
    auto typed = manual_connection::buildChannel(QStringLiteral(" Studio B "), QStringLiteral("rtmp://h/live"),
                                                 QStringLiteral("k"), QStringLiteral("custom"));
    EXPECT_EQ(std::get<Channel>(typed).name, QStringLiteral("Studio B"));
    auto custom = manual_connection::buildChannel(QString(), QStringLiteral("rtmp://h/live"), QStringLiteral("k"),
                                                  QStringLiteral("custom"));
    EXPECT_EQ(std::get<Channel>(custom).name, QStringLiteral("Custom RTMP"));
}

TEST(ManualConnectionModel, PresetChips) {
    ASSERT_EQ(destinationPresets().size(), 4);
    QStringList keys, labels;
    for (const DestinationPreset& p : destinationPresets()) {
        keys << p.key;
        labels << p.label;
        StreamTarget t{p.ingest, QStringLiteral("k")};
        EXPECT_TRUE(t.isSupported()) << p.key.toStdString();
    }
    EXPECT_EQ(keys, (QStringList{"youtube", "facebook", "twitch", "custom"}));
    EXPECT_EQ(labels, (QStringList{"YouTube", "Facebook", "Twitch", "Custom RTMP"}));
    EXPECT_TRUE(presetFor(QStringLiteral("facebook")).ingest.startsWith(QLatin1String("rtmps://")));
    EXPECT_TRUE(presetFor(QStringLiteral("facebook")).ingest.contains(QLatin1String(":443")));

    Channel fb = Channel::makeManual(QString(), {presetFor(QStringLiteral("facebook")).ingest + QStringLiteral("x"), QStringLiteral("k")});
    EXPECT_EQ(manual_connection::initialPreset(fb), QStringLiteral("facebook"));
    EXPECT_EQ(manual_connection::initialPreset(std::nullopt), QStringLiteral("custom"));
    Channel own = Channel::makeManual(QString(), {QStringLiteral("rtmp://own.example/live"), QStringLiteral("k")});
    EXPECT_EQ(manual_connection::initialPreset(own), QStringLiteral("custom"));

    EXPECT_EQ(manual_connection::addressAfterChip(QStringLiteral("twitch"), QStringLiteral("rtmp://typed")),
              presetFor(QStringLiteral("twitch")).ingest);
    EXPECT_EQ(manual_connection::addressAfterChip(QStringLiteral("custom"), QStringLiteral("rtmp://typed")),
              QStringLiteral("rtmp://typed"));
}

// ---- destinations ----

TEST(DestinationsModel, TargetLineNeverShowsTheKey) {
    struct Case {
        QString server;
        QString line;
    } cases[] = {
        {QStringLiteral("rtmp://a.rtmp.youtube.com/live2"), QStringLiteral("a.rtmp.youtube.com")},
        {QStringLiteral("RTMPS://live.example.com:443/rtmp/"), QStringLiteral("live.example.com · RTMPS")},
        {QStringLiteral("rtmps://live.example.com/app"), QStringLiteral("live.example.com · RTMPS")},
        {QString(), QStringLiteral("Not configured")},
        // Credentials written into the address never show: only the host after them.
        {QStringLiteral("rtmp://user:SECRET-PASS@ingest.example.org/app"), QStringLiteral("ingest.example.org")},
        {QStringLiteral("rtmps://user:SECRET-PASS@ingest.example.org:443/app"), QStringLiteral("ingest.example.org · RTMPS")},
        {QStringLiteral("rtmp://user@ingest.example.org/app"), QStringLiteral("ingest.example.org")},
    };
    for (const Case& c : cases) {
        const QString line = destinations::targetLine({c.server, QStringLiteral("SECRET-KEY")});
        EXPECT_EQ(line, c.line);
        EXPECT_FALSE(line.contains(QLatin1String("SECRET")));
        EXPECT_FALSE(line.contains(QLatin1String("user")));
    }
    EXPECT_EQ(destinations::platformIcon(QStringLiteral("youtube")), QStringLiteral("smart_display"));
    EXPECT_EQ(destinations::platformIcon(QStringLiteral("other")), QStringLiteral("dns"));
}

TEST(DestinationsModel, StatusPillsWhileOnAir) {
    auto status = [](const char* id, const char* state, double kbps) {
        DestinationStatus s;
        s.id = QString::fromLatin1(id);
        s.state = QString::fromLatin1(state);
        s.kbps = kbps;
        return s;
    };
    const QList<DestinationStatus> statuses = {status("main", "live", 4500), status("d1", "live", 2500),
                                               status("d2", "reconnecting", 0), status("d3", "failed", 0)};
    EXPECT_EQ(destinations::statusPill(false, statuses, QStringLiteral("d1")), std::nullopt);
    EXPECT_EQ(destinations::statusPill(true, statuses, QStringLiteral("d9")), std::nullopt);
    const auto live = destinations::statusPill(true, statuses, QStringLiteral("d1"));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->text, QStringLiteral("ON AIR · 2.5 Mbps"));
    EXPECT_EQ(live->tone, destinations::StatusPill::Tone::live);
    EXPECT_EQ(destinations::statusPill(true, statuses, QStringLiteral("d2"))->text, QStringLiteral("RECONNECTING"));
    EXPECT_EQ(destinations::statusPill(true, statuses, QStringLiteral("d2"))->tone, destinations::StatusPill::Tone::warn);
    EXPECT_EQ(destinations::statusPill(true, statuses, QStringLiteral("d3"))->text, QStringLiteral("FAILED"));
}

TEST(DestinationsModel, DialogChips) {
    destinations::DialogValues v = destinations::initialValues(nullptr);
    EXPECT_EQ(v.platform, QStringLiteral("youtube"));
    EXPECT_EQ(v.server, presetFor(QStringLiteral("youtube")).ingest);
    EXPECT_TRUE(v.name.isEmpty());
    destinations::chooseChip(v, QStringLiteral("youtube"));
    EXPECT_EQ(v.name, QStringLiteral("YouTube"));
    destinations::chooseChip(v, QStringLiteral("twitch"));  // an untouched name follows the chip
    EXPECT_EQ(v.name, QStringLiteral("Twitch"));
    EXPECT_EQ(v.server, presetFor(QStringLiteral("twitch")).ingest);
    v.server = QStringLiteral("rtmp://mine/live");
    destinations::chooseChip(v, QStringLiteral("custom"));  // custom keeps the address
    EXPECT_EQ(v.server, QStringLiteral("rtmp://mine/live"));
    EXPECT_EQ(v.name, QStringLiteral("Custom RTMP"));
    v.name = QStringLiteral("Church feed");
    destinations::chooseChip(v, QStringLiteral("facebook"));  // a typed name stays
    EXPECT_EQ(v.name, QStringLiteral("Church feed"));
    EXPECT_EQ(v.platform, QStringLiteral("facebook"));
    v.server = QStringLiteral("rtmp://edited");
    destinations::chooseChip(v, QStringLiteral("facebook"));  // the selected chip applies again
    EXPECT_EQ(v.server, presetFor(QStringLiteral("facebook")).ingest);

    Destination existing;
    existing.name = QStringLiteral("Old");
    existing.platform = QStringLiteral("twitch");
    existing.target = {QStringLiteral("rtmp://x"), QStringLiteral("k")};
    const auto e = destinations::initialValues(&existing);
    EXPECT_EQ(e.name, QStringLiteral("Old"));
    EXPECT_EQ(e.platform, QStringLiteral("twitch"));
    EXPECT_EQ(e.key, QStringLiteral("k"));
}

TEST(DestinationsModel, Saving) {
    const auto unsupported = destinations::save({QStringLiteral("x"), QStringLiteral("srt://h"), QStringLiteral("k"),
                                                 QStringLiteral("custom")}, true);
    EXPECT_EQ(unsupported.error, QStringLiteral("Only rtmp:// and rtmps:// destinations are supported."));
    const auto fresh = destinations::save({QStringLiteral("  "), QStringLiteral(" rtmp://h/live "), QStringLiteral(" k "),
                                           QStringLiteral("youtube")}, true);
    EXPECT_FALSE(fresh.error);
    EXPECT_EQ(fresh.name, QStringLiteral("YouTube"));
    EXPECT_EQ(fresh.target, (StreamTarget{QStringLiteral("rtmp://h/live"), QStringLiteral("k")}));
    const auto edit = destinations::save({QString(), QStringLiteral("rtmp://h/live"), QString(), QStringLiteral("custom")}, false);
    EXPECT_FALSE(edit.error);
    EXPECT_EQ(edit.name, std::nullopt);  // an emptied name keeps the old one
    // Completeness is not required here: an empty address counts as rtmp.
    EXPECT_FALSE(destinations::save({QString(), QString(), QString(), QStringLiteral("custom")}, true).error);
}

// ---- PIN ----

TEST(PinWait, GrowsByTenSecondsFromTheFifthWrongPin) {
    struct Case {
        int failures;
        qint64 waitMs;
    } cases[] = {{0, 0}, {4, 0}, {5, 10'000}, {6, 20'000}, {7, 30'000}, {12, 80'000}};
    for (const Case& c : cases) EXPECT_EQ(AppLock::waitAfterFailuresMs(c.failures), c.waitMs) << c.failures;
}

TEST(LockPad, SixDigitsCheckAtOnceAndTheWaitRefusesAttempts) {
    LockPadState pad(1000);
    EXPECT_EQ(pad.message(1000), QStringLiteral("This device is locked to protect your studio and stream keys."));
    for (QChar d : QStringLiteral("1234")) EXPECT_FALSE(pad.addDigit(d, 1000));
    EXPECT_TRUE(pad.canUnlock(1000));  // four digits need "Unlock"
    EXPECT_FALSE(pad.addDigit(QLatin1Char('5'), 1000));
    EXPECT_TRUE(pad.addDigit(QLatin1Char('6'), 1000));  // the sixth starts the check
    EXPECT_FALSE(pad.addDigit(QLatin1Char('7'), 1000));  // a seventh is ignored
    EXPECT_EQ(pad.digits(), QStringLiteral("123456"));
    pad.beginCheck();
    EXPECT_FALSE(pad.canUnlock(1000));
    EXPECT_FALSE(pad.addDigit(QLatin1Char('1'), 1000));
    pad.erase();  // erasing works during a check
    EXPECT_EQ(pad.digits(), QStringLiteral("12345"));

    pad.checkFailed(0, 2000);
    EXPECT_TRUE(pad.digits().isEmpty());
    EXPECT_EQ(pad.message(2000), QStringLiteral("Wrong PIN, try again."));
    EXPECT_TRUE(pad.addDigit(QLatin1Char('1'), 2000) == false && !pad.wrong());  // typing ends "wrong"

    pad.erase();
    pad.beginCheck();
    pad.checkFailed(10'000, 3000);
    EXPECT_EQ(pad.message(3000), QStringLiteral("Wrong PIN. Wait 10s before trying again."));
    EXPECT_EQ(pad.message(7500), QStringLiteral("Wrong PIN. Wait 6s before trying again."));
    EXPECT_FALSE(pad.addDigit(QLatin1Char('1'), 12'999));
    EXPECT_TRUE(pad.digits().isEmpty());
    EXPECT_EQ(pad.message(13'000), QStringLiteral("Wrong PIN, try again."));
    for (QChar d : QStringLiteral("1234")) pad.addDigit(d, 13'000);
    EXPECT_TRUE(pad.canUnlock(13'000));
}

TEST(LockPad, AWaitRunningBeforeTheRestartResumes) {
    LockPadState pad(50'000, 8'000);
    EXPECT_TRUE(pad.wrong());
    EXPECT_EQ(pad.message(50'000), QStringLiteral("Wrong PIN. Wait 8s before trying again."));
    EXPECT_FALSE(pad.acceptsDigits(57'999));
    EXPECT_TRUE(pad.acceptsDigits(58'000));
    EXPECT_FALSE(LockPadState(0, 0).wrong());
}

// While the saved PIN cannot be read: the reason and "Try again", or, while the keyring is asked
// again, that it is checked, with the button waiting for the answer.
TEST(LockUnreadableView, TheKeyringCheckShowsAndHoldsTheButton) {
    const QString file = QStringLiteral("~/.config/fennix/fennix.ini");
    const QString unreadable = QStringLiteral("The saved PIN could not be read from this computer's keyring.");
    const QString damaged = QStringLiteral(
        "The app lock's saved data could not be read; it was kept aside. To open the studio without a PIN, quit it, "
        "delete the line lock_pin_set=true from ~/.config/fennix/fennix.ini and start it again.");
    const QString checking = QStringLiteral("Checking this computer's keyring…");
    struct Case {
        bool damaged;
        bool checking;
        QString message;
        bool retryEnabled;
        bool danger;
    } cases[] = {
        {false, false, unreadable, true, true},
        {false, true, checking, false, false},
        {true, false, damaged, true, true},
        {true, true, checking, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "damaged " << c.damaged << ", checking " << c.checking);
        const LockUnreadableView view = lockUnreadableView(c.damaged, c.checking, file);
        EXPECT_EQ(view.message, c.message);
        EXPECT_EQ(view.retryEnabled, c.retryEnabled);
        EXPECT_EQ(view.danger, c.danger);
    }
    AppLocale::instance().set(QStringLiteral("fr"));
    EXPECT_EQ(lockUnreadableView(false, true, file).message, QStringLiteral("Vérification du trousseau de cet ordinateur…"));
    AppLocale::instance().set(QStringLiteral("en"));
}

TEST(PinSetup, MismatchStartsAgainAndAMatchGivesThePin) {
    PinSetupState s;
    for (QChar d : QStringLiteral("123")) s.addDigit(d);
    EXPECT_FALSE(s.canPress());
    s.addDigit(QLatin1Char('4'));
    EXPECT_EQ(s.press(), std::nullopt);
    EXPECT_TRUE(s.confirming());
    EXPECT_TRUE(s.digits().isEmpty());
    for (QChar d : QStringLiteral("12345")) s.addDigit(d);
    EXPECT_EQ(s.press(), std::nullopt);
    EXPECT_FALSE(s.confirming());
    EXPECT_TRUE(s.digits().isEmpty());
    EXPECT_EQ(s.error(), QStringLiteral("The PINs did not match — start again."));
    s.addDigit(QLatin1Char('9'));  // the next digit clears the error
    EXPECT_FALSE(s.error());
    for (QChar d : QStringLiteral("876543")) s.addDigit(d);
    EXPECT_EQ(s.digits(), QStringLiteral("987654"));  // six at most; six do not advance by themselves
    EXPECT_FALSE(s.confirming());
    s.press();
    for (QChar d : QStringLiteral("987654")) s.addDigit(d);
    EXPECT_EQ(s.press(), QStringLiteral("987654"));
}

}  // namespace
