#include "services/streaming/amf.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

AmfValue decodeOne(const QByteArray& bytes)
{
    const AmfDecodeResult result = Amf0::decode(bytes);
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.values.size(), 1u);
    return result.values.empty() ? AmfValue() : result.values.front();
}

TEST(Amf0Encode, ConnectCommandIsByteExact)
{
    AmfValue command = AmfValue::object();
    command.set("app", AmfValue::string("live"));
    const AmfEncodeResult result =
        Amf0::encode({AmfValue::string("connect"), AmfValue::number(1), command});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.bytes.toHex(),
              QByteArray("020007636f") + "6e6e656374" + "003ff0000000000000" + "030003617070" + "0200046c697665" + "000009");
}

TEST(Amf0Encode, OnMetaDataEcmaArrayIsByteExact)
{
    AmfValue metadata = AmfValue::ecmaArray();
    const char* keys[] = {"width", "height", "framerate", "videocodecid", "videodatarate", "audiocodecid",
                          "audiodatarate", "audiosamplerate", "audiosamplesize", "stereo", "encoder"};
    for (int i = 0; i < 10; ++i)
        metadata.set(keys[i], i == 9 ? AmfValue::boolean(true) : AmfValue::number(i));
    metadata.set(keys[10], AmfValue::string("fennix"));
    const AmfEncodeResult result = Amf0::encode({AmfValue::string("onMetaData"), metadata});
    ASSERT_TRUE(result.ok());
    const QByteArray expectedHead = hex("02000a") + "onMetaData" + hex("080000000b") + hex("0005") + "width" +
                                    hex("000000000000000000");
    EXPECT_TRUE(result.bytes.startsWith(expectedHead)) << result.bytes.toHex().toStdString();
    EXPECT_TRUE(result.bytes.endsWith(hex("0007") + "encoder" + hex("020006") + "fennix" + hex("000009")));
    EXPECT_TRUE(result.bytes.contains(hex("0006") + "stereo" + hex("0101")));
}

TEST(Amf0Encode, RefusesListsAndOverlongTexts)
{
    const AmfEncodeResult list = Amf0::encode({AmfValue::null(), AmfValue::list({AmfValue::null()})});
    EXPECT_FALSE(list.ok());
    EXPECT_EQ(list.error, QStringLiteral("AMF0: unsupported value list"));
    EXPECT_TRUE(list.bytes.isEmpty());

    EXPECT_TRUE(Amf0::encode({AmfValue::string(QString(65535, 'a'))}).ok());
    EXPECT_FALSE(Amf0::encode({AmfValue::string(QString(65536, 'a'))}).ok());
    AmfValue map = AmfValue::object();
    map.set(QString(70000, 'k'), AmfValue::null());
    EXPECT_FALSE(Amf0::encode({map}).ok());
}

TEST(Amf0RoundTrip, EveryEncodableType)
{
    AmfValue inner = AmfValue::object();
    inner.set("level", AmfValue::string("status"));
    inner.set("nested", AmfValue::ecmaArray().set("n", AmfValue::number(-2.5)));
    AmfValue ecma = AmfValue::ecmaArray();
    ecma.set("duration", AmfValue::number(0));
    ecma.set("stereo", AmfValue::boolean(true));
    const std::vector<AmfValue> values = {
        AmfValue::null(),
        AmfValue::number(0),
        AmfValue::number(1234567.875),
        AmfValue::number(-std::numeric_limits<double>::max()),
        AmfValue::boolean(true),
        AmfValue::boolean(false),
        AmfValue::string(""),
        AmfValue::string(QString::fromUtf8("Kanal \xc3\xa9\xe2\x82\xac \xf0\x9f\x8e\xa5")),
        AmfValue::object(),
        inner,
        ecma,
    };
    const AmfEncodeResult encoded = Amf0::encode(values);
    ASSERT_TRUE(encoded.ok());
    const AmfDecodeResult decoded = Amf0::decode(encoded.bytes);
    EXPECT_TRUE(decoded.error.isEmpty());
    ASSERT_EQ(decoded.values.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(decoded.values[i] == values[i]) << "value " << i;
    EXPECT_EQ(decoded.values[9].keys(), (std::vector<QString>{"level", "nested"}));
}

TEST(Amf0Decode, ServerReplyAndTheOtherMarkers)
{
    AmfValue properties = AmfValue::object();
    properties.set("fmsVer", AmfValue::string("FMS/3,0,1,123"));
    const QByteArray reply = Amf0::encode({AmfValue::string("_result"), AmfValue::number(1.0),
                                           AmfValue::null(), properties}).bytes;
    const AmfDecodeResult result = Amf0::decode(reply);
    ASSERT_EQ(result.values.size(), 4u);
    EXPECT_EQ(result.values[0].toText(), "_result");
    EXPECT_EQ(result.values[1].type(), AmfValue::Type::Number);
    EXPECT_EQ(result.values[1].toNumber(), 1.0);
    EXPECT_TRUE(result.values[2].isNull());
    ASSERT_NE(result.values[3].get("fmsVer"), nullptr);
    EXPECT_EQ(result.values[3].get("fmsVer")->toText(), "FMS/3,0,1,123");

    EXPECT_TRUE(decodeOne(hex("06")).isNull());                 // undefined
    EXPECT_EQ(decodeOne(hex("0102")).toBool(), true);          // any non-zero byte
    EXPECT_EQ(decodeOne(hex("0c00000003") + "abc").toText(), "abc");  // long string
    const AmfValue list = decodeOne(hex("0a00000002") + hex("0101") + hex("05"));
    ASSERT_EQ(list.type(), AmfValue::Type::StrictArray);
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_TRUE(list.items()[1].isNull());
    // ECMA array: the count is not trusted; entries are read until the end marker.
    const AmfValue ecma = decodeOne(hex("08000000ff") + hex("0001") + "a" + hex("0101") + hex("000009"));
    EXPECT_EQ(ecma.type(), AmfValue::Type::EcmaArray);
    EXPECT_EQ(ecma.keys().size(), 1u);
    // A malformed UTF-8 text is kept with a replacement character.
    EXPECT_EQ(decodeOne(hex("020002") + hex("61ff")).toText(), QString::fromUtf8("a\xef\xbf\xbd"));
    // A repeated key keeps its first place and its last value.
    const AmfValue repeated = decodeOne(hex("03") + hex("0001") + "k" + hex("0101") + hex("0001") + "j" + hex("05") +
                                        hex("0001") + "k" + hex("0100") + hex("000009"));
    ASSERT_EQ(repeated.keys(), (std::vector<QString>{"k", "j"}));
    EXPECT_FALSE(repeated.get("k")->toBool());
}

TEST(Amf0Decode, ObjectEndWithoutNineEndsAtTheZeroBytes)
{
    const AmfDecodeResult result = Amf0::decode(hex("03") + hex("0001") + "a" + hex("05") + hex("0000") + hex("0101"));
    ASSERT_EQ(result.values.size(), 2u);
    EXPECT_EQ(result.values[0].keys().size(), 1u);
    EXPECT_TRUE(result.values[1].toBool());
}

QByteArray nestedObjects(int depth)
{
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += hex("03") + hex("0001") + "o";
    bytes += hex("05");
    for (int i = 0; i < depth; ++i)
        bytes += hex("000009");
    return bytes;
}

QByteArray nestedArrays(int depth)
{
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += hex("0a00000001");
    return bytes + hex("05");
}

struct HostileCase {
    const char* name;
    QByteArray bytes;
    std::size_t valuesBefore;  // values returned before the failure
    const char* error;
};

TEST(Amf0Decode, HostileInputEndsTheListWithAClearError)
{
    const QByteArray good = hex("0101");  // one value that precedes every bad one
    const std::vector<HostileCase> cases = {
        {"truncated number", good + hex("003ff000"), 1, "eof"},
        {"boolean without byte", good + hex("01"), 1, "eof"},
        {"truncated string length", good + hex("0200"), 1, "eof"},
        {"string longer than data", good + hex("0200ff") + "abc", 1, "eof"},
        {"long string of 4 GiB", good + hex("0cffffffff") + "abc", 1, "eof"},
        {"strict array of 4 G items", good + hex("0affffffff") + hex("0505"), 1, "eof"},
        {"strict array missing items", good + hex("0a00000003") + hex("0505"), 1, "eof"},
        {"ecma array without count", good + hex("0800"), 1, "eof"},
        {"object key longer than data", good + hex("03ffff") + "ab", 1, "eof"},
        {"object value missing", good + hex("030001") + "a", 1, "eof"},
        {"AMF3 switch", good + hex("11") + hex("0101"), 1, "AMF0 type 17"},
        {"reference marker", good + hex("07") + hex("0001"), 1, "AMF0 type 7"},
        {"objects 17 deep", good + nestedObjects(17), 1, "AMF0: nesting deeper than 16"},
        {"arrays 17 deep", good + nestedArrays(17), 1, "AMF0: nesting deeper than 16"},
        {"too many values", good + QByteArray(int(Amf0::kMaxValues), char(5)), Amf0::kMaxValues,
         "AMF0: more than 65536 values"},
    };
    for (const HostileCase& c : cases) {
        const AmfDecodeResult result = Amf0::decode(c.bytes);
        EXPECT_EQ(result.values.size(), c.valuesBefore) << c.name;
        EXPECT_EQ(result.error, QString::fromLatin1(c.error)) << c.name;
    }
}

TEST(Amf0Decode, SixteenLevelsAreAccepted)
{
    EXPECT_TRUE(Amf0::decode(nestedObjects(16)).error.isEmpty());
    AmfValue deepest = decodeOne(nestedArrays(16));
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(deepest.type(), AmfValue::Type::StrictArray);
        deepest = deepest.items().front();
    }
    EXPECT_TRUE(deepest.isNull());
}

TEST(Amf0Decode, EveryTruncationOfAReplyIsSafe)
{
    AmfValue info = AmfValue::object();
    info.set("level", AmfValue::string("status"));
    info.set("code", AmfValue::string("NetStream.Publish.Start"));
    info.set("data", AmfValue::ecmaArray().set("n", AmfValue::number(3)));
    const QByteArray full =
        Amf0::encode({AmfValue::string("onStatus"), AmfValue::number(0), AmfValue::null(), info}).bytes;
    for (int length = 0; length < full.size(); ++length) {
        const AmfDecodeResult result = Amf0::decode(full.left(length));
        EXPECT_LE(result.values.size(), 4u) << length;
        for (std::size_t i = 0; i + 1 < result.values.size(); ++i)
            EXPECT_TRUE(result.values[i] == Amf0::decode(full).values[i]) << length;
    }
}

} // namespace
