/*
 * Checks how H.264 data is cut into units and how its parameter sets are followed. The splitting
 * tests use short hand-made units; the tracker tests then feed such units, in order, to one
 * H264Tracker, whose answers depend on what it has already seen. The last test runs the same steps
 * over the output of a real encoder, where splitting, body and record have to agree with each
 * other.
 */
#include "services/streaming/h264.h"

#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// The views do not own their bytes. Copying them in the same expression as the split lets a test
// pass a temporary buffer, and gives values that can be compared.
std::vector<QByteArray> copies(const std::vector<QByteArrayView>& units)
{
    std::vector<QByteArray> out;
    for (QByteArrayView unit : units)
        out.push_back(unit.toByteArray());
    return out;
}

// The low five bits of the first byte are the unit type: 0x67 gives 7, an SPS, 0x68 gives 8, a
// PPS, 0x65 gives 5, an IDR slice, and 0x41 gives 1, another slice.
const QByteArray kSps = hex("6764001facd9");
const QByteArray kPps = hex("68ebe3cb");
const QByteArray kIdr = hex("6588840021");
const QByteArray kSlice = hex("419a2260");

struct SplitCase {
    const char* name;
    QByteArray input;
    std::vector<QByteArray> units;
};

TEST(H264Split, AnnexBCases)
{
    // In the last case the unit is followed by 00 and then 000001. That zero counts as part of the
    // start code, so the unit ends at 03, and the 03 itself is not taken out.
    const std::vector<SplitCase> cases = {
        {"4- and 3-byte start codes", hex("00000001") + kSps + hex("000001") + kPps + hex("000001") + kIdr,
         {kSps, kPps, kIdr}},
        {"zeros before a start code belong to no unit", hex("000001") + kSps + hex("0000") + hex("00000001") + kPps,
         {kSps, kPps}},
        {"trailing zeros of the last unit stay", hex("000001") + kIdr + hex("0000"), {kIdr + hex("0000")}},
        {"bytes before the first start code are ignored", hex("ff00ee000001") + kSlice, {kSlice}},
        {"empty units are dropped", hex("000001000001") + hex("00000001") + kSlice, {kSlice}},
        {"no start code", kSlice, {}},
        {"start code at the very end", kSlice + hex("000001"), {}},
        {"empty", QByteArray(), {}},
        {"emulation prevention stays", hex("000001") + hex("6500000300") + hex("000001") + kSlice,
         {hex("65000003"), kSlice}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(copies(H264::splitAnnexB(c.input)), c.units) << c.name;
}

TEST(H264Split, LengthPrefixedCases)
{
    const QByteArray two = hex("00000006") + kSps + hex("00000004") + kPps;
    EXPECT_EQ(copies(H264::splitAvcc(two)), (std::vector<QByteArray>{kSps, kPps}));
    // A length of 9 with only 4 bytes left ends the split, and the units before it are kept. The
    // same holds for the largest length and for a tail too short to hold a prefix, while a zero
    // length at the front yields nothing at all.
    EXPECT_EQ(copies(H264::splitAvcc(two + hex("00000009") + kSlice)), (std::vector<QByteArray>{kSps, kPps}));
    EXPECT_EQ(copies(H264::splitAvcc(two + hex("ffffffff") + kSlice)), (std::vector<QByteArray>{kSps, kPps}));
    EXPECT_EQ(copies(H264::splitAvcc(hex("00000000") + two)), std::vector<QByteArray>{});
    EXPECT_EQ(copies(H264::splitAvcc(two + hex("000000"))), (std::vector<QByteArray>{kSps, kPps}));
}

TEST(H264Body, KeepsSlicesAndSeiDropsParameterSetsAndDelimiters)
{
    const QByteArray sei = hex("0605ff");
    const QByteArray au = hex("00000001") + hex("0910") + hex("00000001") + kSps + hex("000001") + kPps +
                          hex("000001") + sei + hex("000001") + kIdr;
    // The delimiter, SPS and PPS are left out; the SEI and the IDR keep their order, each behind a
    // 4-byte length in place of its start code.
    EXPECT_EQ(H264::toAvccBody(H264::splitAnnexB(au)), hex("00000003") + sei + hex("00000005") + kIdr);
}

TEST(H264AvcC, RecordLayout)
{
    const QByteArray record = H264::avcC(kSps, kPps);
    // The three bytes after the version, 64 00 1f, are copied from the SPS just behind its first
    // byte. That is why a 2-byte SPS gives no record.
    EXPECT_EQ(record, hex("0164001fffe1") + hex("0006") + kSps + hex("01") + hex("0004") + kPps);
    EXPECT_TRUE(H264::avcC(hex("6764"), kPps).isEmpty());
    EXPECT_TRUE(H264::avcC(kSps, QByteArray()).isEmpty());
}

TEST(H264ListEq, NoneOnlyEqualsNone)
{
    EXPECT_TRUE(H264::listEq(std::nullopt, std::nullopt));
    // An empty array is a value, so it differs from having none.
    EXPECT_FALSE(H264::listEq(QByteArray(), std::nullopt));
    EXPECT_TRUE(H264::listEq(kSps, kSps));
    EXPECT_FALSE(H264::listEq(kSps, kPps));
}

TEST(H264Tracker, ReportsChangesOnceAndOnlyWithBothSets)
{
    H264Tracker tracker;
    const QByteArray key = hex("00000001") + kSps + hex("000001") + kPps + hex("000001") + kIdr;

    // The SPS is remembered although nothing is reported: there is no record until a PPS has come
    // as well.
    H264FeedResult spsOnly = tracker.feed(hex("00000001") + kSps + hex("000001") + kSlice, false);
    EXPECT_FALSE(spsOnly.changed);  // the PPS is still missing
    EXPECT_FALSE(tracker.avcC().has_value());

    H264FeedResult first = tracker.feed(key, false);
    EXPECT_TRUE(first.changed);
    EXPECT_TRUE(first.idr);
    EXPECT_EQ(first.body, hex("00000005") + kIdr);
    EXPECT_EQ(tracker.avcC(), H264::avcC(kSps, kPps));

    H264FeedResult repeat = tracker.feed(key, false);
    EXPECT_FALSE(repeat.changed);

    H264FeedResult plain = tracker.feed(hex("000001") + kSlice, false);
    EXPECT_FALSE(plain.changed);
    EXPECT_FALSE(plain.idr);

    const QByteArray newSps = hex("6764002aacd9");
    // Only the SPS is new here. The PPS from before still stands, so the pair counts as changed
    // without being sent again.
    H264FeedResult changed = tracker.feed(hex("000001") + newSps + hex("000001") + kIdr, false);
    EXPECT_TRUE(changed.changed);
    EXPECT_EQ(tracker.currentSps(), newSps);

    // With true the input is read as length-prefixed. The PPS is the known one, so nothing
    // changes, and it is left out of the body.
    H264FeedResult prefixed = tracker.feed(hex("00000004") + kPps + hex("00000004") + kSlice, true);
    EXPECT_FALSE(prefixed.changed);
    EXPECT_EQ(prefixed.body, hex("00000004") + kSlice);
}

TEST(H264Tracker, SetAvcCTakesTheLastSetsAndRefusesBrokenRecords)
{
    H264Tracker tracker;
    const QByteArray record = H264::avcC(kSps, kPps);
    EXPECT_TRUE(tracker.setAvcC(record));
    // False also means that the same record came again, so in the broken cases below the kept
    // record is compared as well.
    EXPECT_FALSE(tracker.setAvcC(record));
    EXPECT_EQ(tracker.avcC(), record);

    // The good record has 21 bytes: 6 up to the SPS count, 2 of length, 6 of SPS, 1 for the PPS
    // count, 2 of length and 4 of PPS. Cutting at 8 plus the SPS size therefore stops just before
    // the PPS count.
    const struct {
        const char* name;
        QByteArray bytes;
    } broken[] = {
        {"too short", record.left(10)},
        {"wrong version", hex("02") + record.mid(1)},
        {"SPS length past the end", record.left(6) + hex("00ff") + kSps},
        {"PPS length past the end", record.left(8 + kSps.size()) + hex("01") + hex("00ff") + kPps},
        {"no PPS byte", record.left(8 + kSps.size())},
        {"no PPS", record.left(8 + kSps.size()) + hex("00")},
        {"SPS too short for a record", hex("0164001fffe1") + hex("0002") + hex("6764") + hex("01") + hex("0004") + kPps},
    };
    for (const auto& c : broken) {
        EXPECT_FALSE(tracker.setAvcC(c.bytes)) << c.name;
        EXPECT_EQ(tracker.avcC(), record) << c.name;
    }

    // Two SPS: the last one is used.
    const QByteArray otherSps = hex("6742c01e8c8d");
    // The low bits of e2 count two SPS, where e1 in the ordinary record counts one.
    const QByteArray twoSps = hex("0164001fffe2") + hex("0006") + kSps + hex("0006") + otherSps + hex("01") +
                              hex("0004") + kPps;
    EXPECT_TRUE(tracker.setAvcC(twoSps));
    EXPECT_EQ(tracker.currentSps(), otherSps);

    H264Tracker configTracker;
    // applyConfig takes either form, a record or start-code units, and is true only when the call
    // changes a complete pair: the SPS alone gives false, and the PPS after it gives true.
    EXPECT_TRUE(configTracker.applyConfig(record, false));
    H264Tracker annexBTracker;
    EXPECT_FALSE(annexBTracker.applyConfig(hex("00000001") + kSps, false));
    EXPECT_TRUE(annexBTracker.applyConfig(hex("00000001") + kPps, false));
    EXPECT_FALSE(H264Tracker().applyConfig(QByteArray(), false));
}

TEST(H264Tracker, RealEncoderOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MediaFixture fixture = makeMediaFixture(dir.path(), 2, 30);
    ASSERT_TRUE(fixture.error.isEmpty()) << fixture.error.toStdString();
    ASSERT_EQ(fixture.video.size(), 60u);

    H264Tracker tracker;
    int changes = 0;
    int idrFrames = 0;
    for (const AccessUnit& unit : fixture.video) {
        const H264FeedResult result = tracker.feed(unit.annexB, false);
        changes += result.changed ? 1 : 0;
        idrFrames += result.idr ? 1 : 0;
        EXPECT_EQ(result.idr, unit.idr);
        // The body holds every unit but SPS, PPS and delimiters, in order, 4-byte prefixed.
        std::vector<QByteArray> expected;
        for (QByteArrayView nal : H264::splitAnnexB(unit.annexB)) {
            const int type = H264::nalType(nal);
            // H264::kSps is the type number, not the sample bytes called kSps above.
            if (type != H264::kSps && type != H264::kPps && type != H264::kAccessUnitDelimiter)
                expected.push_back(nal.toByteArray());
        }
        EXPECT_EQ(copies(H264::splitAvcc(result.body)), expected);
        // Feeding the length-prefixed body again gives the same body.
        H264Tracker again;
        // A fresh tracker is used, so the result cannot lean on sets already seen; the body has
        // none left to drop and must come back unchanged.
        EXPECT_EQ(again.feed(result.body, true).body, result.body);
    }
    // One change over 60 pictures: sets that come again unaltered do not count.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(idrFrames, 2);
    const std::optional<QByteArray> record = tracker.avcC();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(uint8_t(record->at(1)), uint8_t(tracker.currentSps()->at(1)));
    H264Tracker fromRecord;
    // The record alone is enough to restore both sets in a new tracker.
    EXPECT_TRUE(fromRecord.setAvcC(*record));
    EXPECT_EQ(fromRecord.currentSps(), tracker.currentSps());
    EXPECT_EQ(fromRecord.currentPps(), tracker.currentPps());
}

} // namespace
