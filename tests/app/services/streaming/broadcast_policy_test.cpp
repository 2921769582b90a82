// The broadcast worker's timed rules, run on a clock the test moves in milliseconds.

#include "services/streaming/adaptive_bitrate.h"
#include "services/streaming/congestion_gate.h"
#include "services/streaming/reconnect_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tests pass the time in as an argument, so the waits and limits of three rule objects are
// checked to the millisecond without sleeping. ReconnectPolicy turns failure texts into retry,
// give up or final, and tells when the next attempt may start. CongestionGate decides per video
// frame from the backlog, and AdaptiveBitrate picks a new rate from backlog and drops. The objects
// remember earlier calls, so the order of the calls within a test is part of what is tested.
const QString kTcpRefused = QStringLiteral("Connection refused (wrong port, or the server is down)");
const QString kStreamRefused = QStringLiteral("Stream refused: Bad stream key");
const QString kConnectRefused = QStringLiteral("Server refused the connection");

} // namespace

TEST(ReconnectPolicy, BacksOffOneTwoFourEightSixteenThenThirtySeconds)
{
    ReconnectPolicy policy(0);
    // The comparison is strict: with a start time of 0, an attempt is allowed from 1 on, not at 0
    // itself.
    EXPECT_FALSE(policy.mayAttempt(0));
    EXPECT_TRUE(policy.mayAttempt(1));
    int64_t now = 1;
    const std::vector<int64_t> waitsMs = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    for (size_t i = 0; i < waitsMs.size(); ++i) {
        ASSERT_EQ(policy.onFailure(QStringLiteral("Connection closed by the server"), now, true),
                  ReconnectPolicy::Outcome::Retry);
        EXPECT_EQ(policy.reconnects(), int(i + 1));
        // The wait counts from the failure. The first one, at 1, blocks 1001 and allows 1002,
        // which becomes the time of the next failure; that one blocks 3002 and allows 3003.
        EXPECT_FALSE(policy.mayAttempt(now + waitsMs[i])) << "retry " << i;
        EXPECT_TRUE(policy.mayAttempt(now + waitsMs[i] + 1)) << "retry " << i;
        now += waitsMs[i] + 1;
    }
}

TEST(ReconnectPolicy, FourthRefusalWithoutSuccessGivesUp)
{
    ReconnectPolicy policy(0);
    // These are refusals one to three, and all are still retried. The fourth, below, has a
    // different refusal text, so both texts feed the same count.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(policy.onFailure(kStreamRefused, i * 100000, true), ReconnectPolicy::Outcome::Retry);
    // Other failures in between neither count nor reset.
    EXPECT_EQ(policy.onFailure(QStringLiteral("Server did not answer (timeout)"), 400000, true),
              ReconnectPolicy::Outcome::Retry);
    EXPECT_EQ(policy.onFailure(kConnectRefused, 500000, true), ReconnectPolicy::Outcome::GiveUp);
    EXPECT_TRUE(policy.hasGivenUp());
    // Giving up is permanent: even a time long after the largest backoff allows no attempt.
    EXPECT_FALSE(policy.mayAttempt(10000000));
}

TEST(ReconnectPolicy, SuccessBetweenRefusalsResetsTheCountAndTheBackoff)
{
    ReconnectPolicy policy(0);
    for (int i = 0; i < 3; ++i)
        policy.onFailure(kStreamRefused, 0, true);
    // backoffSec() is the wait for the next failure, not the one now running: three failures take
    // it from 1 through 2 and 4 to 8.
    EXPECT_EQ(policy.backoffSec(), 8);
    policy.onConnected();
    EXPECT_EQ(policy.refusals(), 0);
    EXPECT_EQ(policy.backoffSec(), 1);
    // Without the reset the first of these would be the fourth refusal and would return GiveUp.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(policy.onFailure(kStreamRefused, 0, true), ReconnectPolicy::Outcome::Retry);
    EXPECT_FALSE(policy.hasGivenUp());
}

TEST(ReconnectPolicy, RefusedTcpConnectionIsRetriedWithoutLimit)
{
    // An ingest that restarts refuses connections for a while; that is no reason to give up.
    ReconnectPolicy policy(0);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(policy.onFailure(kTcpRefused, int64_t(i) * 60000, true), ReconnectPolicy::Outcome::Retry);
    // A refused TCP connection counts as a reconnect but not as a refusal, so the limit of four is
    // never reached, even after 20 failures.
    EXPECT_EQ(policy.refusals(), 0);
    EXPECT_EQ(policy.reconnects(), 20);
    EXPECT_FALSE(policy.hasGivenUp());
}

TEST(ReconnectPolicy, WithReconnectOffTheFirstFailureIsFinal)
{
    ReconnectPolicy policy(0);
    // Final differs from GiveUp in its cause, but hasGivenUp() is true after both. No reconnect is
    // counted, since none will follow.
    EXPECT_EQ(policy.onFailure(kTcpRefused, 5, false), ReconnectPolicy::Outcome::Final);
    EXPECT_TRUE(policy.hasGivenUp());
    EXPECT_EQ(policy.reconnects(), 0);
}

TEST(ReconnectPolicy, RefusalTexts)
{
    // The word "refused" alone does not decide: the last two texts contain it and are not
    // refusals. Changing the wording of a failure message can therefore change whether the worker
    // gives up.
    EXPECT_TRUE(ReconnectPolicy::isRefusal(kStreamRefused));
    EXPECT_TRUE(ReconnectPolicy::isRefusal(kConnectRefused));
    EXPECT_FALSE(ReconnectPolicy::isRefusal(kTcpRefused));
    EXPECT_FALSE(ReconnectPolicy::isRefusal(QStringLiteral("Server stopped the stream: refused")));
}

TEST(CongestionGate, CutsAbove2500AndResumesOnAKeyFrameUnder1000)
{
    CongestionGate gate;
    // A backlog of exactly 2500 ms still passes; 2501 cuts. Cut marks the change into dropping,
    // and the frames held back after it return Drop.
    EXPECT_EQ(gate.onVideoFrame(false, 2500), CongestionGate::Decision::Send);
    EXPECT_EQ(gate.onVideoFrame(false, 2501), CongestionGate::Decision::Cut);
    EXPECT_TRUE(gate.isDropping());
    // Even with no backlog left a non-key frame stays out, because it refers to frames that the
    // receiver never got.
    EXPECT_EQ(gate.onVideoFrame(false, 0), CongestionGate::Decision::Drop);     // not a key frame
    EXPECT_EQ(gate.onVideoFrame(true, 1000), CongestionGate::Decision::Drop);   // still too far behind
    EXPECT_EQ(gate.onVideoFrame(true, 999), CongestionGate::Decision::Send);
    EXPECT_FALSE(gate.isDropping());
    // Once sending has resumed, the 1000 ms limit no longer applies and frames pass up to 2500
    // again. The gap between the two limits keeps the gate from flapping.
    EXPECT_EQ(gate.onVideoFrame(false, 900), CongestionGate::Decision::Send);
}

TEST(CongestionGate, AKeyFrameAboveTheLimitAlsoCuts)
{
    CongestionGate gate;
    // A key frame gets no exemption when the backlog is too large. reset() then ends the dropping
    // without waiting for another key frame.
    EXPECT_EQ(gate.onVideoFrame(true, 4000), CongestionGate::Decision::Cut);
    gate.reset();
    EXPECT_FALSE(gate.isDropping());
}

TEST(AdaptiveBitrate, StepsAtMostOnceASecond)
{
    AdaptiveBitrate abr(0);
    // A true answer also moves the mark: after 1000 the next step is due at 2000, so due() must be
    // asked once per round and not used as a plain query.
    EXPECT_FALSE(abr.due(999));
    EXPECT_TRUE(abr.due(1000));
    EXPECT_FALSE(abr.due(1999));
    EXPECT_TRUE(abr.due(2000));
}

// When set is false no change is expected, and newKbps is not looked at.
struct LoweringCase {
    int curKbps;
    int64_t backlogMs;
    int drops;
    bool set;
    int newKbps;
};

class AdaptiveBitrateLowering : public ::testing::TestWithParam<LoweringCase> {};

TEST_P(AdaptiveBitrateLowering, LowersByAQuarterDownTo300)
{
    const LoweringCase c = GetParam();
    AdaptiveBitrate abr(0);
    // The arguments are the time, the backlog, the drops since the last step, the current rate and
    // the maximum. A quarter off 2500 gives 1875.
    const AdaptiveBitrate::Change change = abr.decide(5000, c.backlogMs, c.drops, c.curKbps, 3000);
    EXPECT_EQ(change.set, c.set);
    if (c.set) {
        EXPECT_EQ(change.kbps, c.newKbps);
        EXPECT_EQ(change.logLine, QStringLiteral("abr: congestion (backlog %1 ms, %2 dropped) → %3 kbps")
                                      .arg(c.backlogMs).arg(c.drops).arg(c.newKbps));
    }
    // The time of the last change moves even when the floor kept the rate.
    EXPECT_EQ(abr.lastRateChange(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdaptiveBitrateLowering,
                         ::testing::Values(LoweringCase{2500, 0, 1, true, 1875}, LoweringCase{2500, 1201, 0, true, 1875},
                                           LoweringCase{350, 0, 1, true, 300}, LoweringCase{300, 0, 3, false, 0},
                                           LoweringCase{1001, 1300, 0, true, 751}));

TEST(AdaptiveBitrate, BacklogBetween300And1200WithoutDropsChangesNothing)
{
    AdaptiveBitrate abr(0);
    // Both ends belong to the neutral band: 300 is already too much for a raise and 1200 not yet
    // enough for a lowering. At 60000 the 20 s wait is long over, so only the backlog prevents a
    // raise.
    for (int64_t backlog : {300, 700, 1200}) {
        const auto change = abr.decide(60000, backlog, 0, 2000, 3000);
        EXPECT_FALSE(change.set) << backlog;
    }
    EXPECT_EQ(abr.lastRateChange(), 0);
}

TEST(AdaptiveBitrate, RaisesBy15PercentAfter20StableSecondsUpToTheMaximum)
{
    AdaptiveBitrate abr(0);
    // The raise comes at exactly 20000 ms, and 299 is the largest backlog that still counts as
    // stable. 2500 * 1.15 = 2875.
    EXPECT_FALSE(abr.decide(19999, 0, 0, 2500, 3000).set);
    AdaptiveBitrate::Change change = abr.decide(20000, 299, 0, 2500, 3000);
    ASSERT_TRUE(change.set);
    EXPECT_EQ(change.kbps, 2875);
    EXPECT_EQ(change.logLine, QStringLiteral("abr: stable → 2875 kbps"));
    EXPECT_FALSE(abr.decide(39999, 0, 0, 2875, 3000).set);
    // The next wait runs from the raise at 20000. 2875 * 1.15 would be 3306, so the maximum of
    // 3000 applies, and at the maximum no further change is set.
    change = abr.decide(40000, 0, 0, 2875, 3000);
    ASSERT_TRUE(change.set);
    EXPECT_EQ(change.kbps, 3000);
    EXPECT_FALSE(abr.decide(80000, 0, 0, 3000, 3000).set);
}

TEST(AdaptiveBitrate, ALoweringRestartsTheWaitForARaise)
{
    AdaptiveBitrate abr(0);
    EXPECT_TRUE(abr.decide(15000, 0, 2, 2000, 3000).set);
    // The lowering at 15000 moves the earliest raise to 35000.
    EXPECT_FALSE(abr.decide(34999, 0, 0, 1500, 3000).set);
    EXPECT_TRUE(abr.decide(35000, 0, 0, 1500, 3000).set);
    // Without restart() the next raise would be due at 35000 + 20000 = 55000 and would happen at
    // 59999. Restarting at 40000 moves it to 60000.
    abr.restart(40000);
    EXPECT_FALSE(abr.decide(59999, 0, 0, 1725, 3000).set);
}

TEST(AdaptiveBitrate, NeverSetsARateWithoutARunningEncoder)
{
    AdaptiveBitrate abr(0);
    // A current rate of 0 stands for no running encoder. It blocks the raise in this call and the
    // lowering in the next, where both backlog and drops would otherwise ask for one.
    EXPECT_FALSE(abr.decide(60000, 0, 0, 0, 3000).set);
    EXPECT_FALSE(abr.decide(60000, 5000, 3, 0, 3000).set);
}
