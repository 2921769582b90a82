/*
 * Checks the bytes that FlvTags puts before H.264 and AAC data, and the metadata message sent
 * ahead of them. The heads are compared as whole byte strings; the metadata is decoded again with
 * Amf0, so that its keys, order and value types can be checked one by one.
 */
#include "services/streaming/flv_tags.h"

#include "services/streaming/amf.h"

#include <gtest/gtest.h>

TEST(FlvTags, VideoAndAudioHeads)
{
    EXPECT_EQ(FlvTags::videoConfigHead(), QByteArray::fromHex("1700000000"));
    EXPECT_EQ(FlvTags::videoHead(true, 0), QByteArray::fromHex("1701000000"));
    // The last three bytes are the composition time, high byte first: 66 is 0x000042.
    EXPECT_EQ(FlvTags::videoHead(false, 66), QByteArray::fromHex("2701000042"));
    EXPECT_EQ(FlvTags::videoHead(false, -33), QByteArray::fromHex("2701000000")) << "negative composition is 0";
    EXPECT_EQ(FlvTags::videoHead(true, 0x123456), QByteArray::fromHex("1701123456"));
    EXPECT_EQ(FlvTags::audioConfigHead(), QByteArray::fromHex("af00"));
    EXPECT_EQ(FlvTags::audioHead(), QByteArray::fromHex("af01"));
}

TEST(FlvTags, MetadataHoldsTheElevenPropertiesInOrder)
{
    // The arguments come in another order than the properties: width is the last argument but the
    // first property.
    const AmfDecodeResult decoded = Amf0::decode(FlvTags::metadata(2, 128, 48000, 30, 720, 2500, 1280));
    ASSERT_TRUE(decoded.error.isEmpty());
    ASSERT_EQ(decoded.values.size(), 3u);
    EXPECT_EQ(decoded.values[0].toText(), QStringLiteral("@setDataFrame"));
    EXPECT_EQ(decoded.values[1].toText(), QStringLiteral("onMetaData"));
    const AmfValue& properties = decoded.values[2];
    ASSERT_EQ(properties.type(), AmfValue::Type::EcmaArray);
    const std::vector<QString> expectedKeys = {"width", "height", "framerate", "videocodecid", "videodatarate",
                                               "audiocodecid", "audiodatarate", "audiosamplerate",
                                               "audiosamplesize", "stereo", "encoder"};
    EXPECT_EQ(properties.keys(), expectedKeys);
    // 7, 10 and 16 come from no argument; they are fixed for H.264, AAC and 16-bit samples. Stereo
    // and encoder are not numbers and are checked after the loop.
    const std::vector<double> numbers = {1280, 720, 30, 7, 2500, 10, 128, 48000, 16};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(properties.items()[i].type(), AmfValue::Type::Number) << expectedKeys[i].toStdString();
        EXPECT_EQ(properties.items()[i].toNumber(), numbers[i]) << expectedKeys[i].toStdString();
    }
    EXPECT_TRUE(properties.get("stereo")->toBool());
    EXPECT_EQ(properties.get("encoder")->toText(), QStringLiteral("Corvane Quillon"));
    EXPECT_FALSE(Amf0::decode(FlvTags::metadata(1, 64, 44100, 25, 360, 800, 640)).values[2].get("stereo")->toBool());
}
