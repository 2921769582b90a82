#pragma once

// AMF0 (Action Message Format version 0): the values of RTMP commands and of
// the stream metadata. Encoding covers what a publisher sends; decoding covers
// what ingest servers answer and treats every byte as untrusted.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

class AmfValue {
public:
    enum class Type { Null, Number, Boolean, String, Object, EcmaArray, StrictArray };

    AmfValue() = default;
    static AmfValue null();
    static AmfValue number(double value);
    static AmfValue boolean(bool value);
    static AmfValue string(const QString& value);
    static AmfValue object();      // text-keyed map, written as an AMF0 object
    static AmfValue ecmaArray();   // text-keyed map, written as an AMF0 ECMA array
    static AmfValue list(std::vector<AmfValue> items);  // decoded strict arrays; not encodable
    // A map (Object or EcmaArray) from parallel key and value lists with unique keys.
    static AmfValue map(Type type, std::vector<QString> keys, std::vector<AmfValue> values);

    Type type() const { return valueType; }
    bool isNull() const { return valueType == Type::Null; }
    bool isMap() const { return valueType == Type::Object || valueType == Type::EcmaArray; }
    double toNumber() const { return numberValue; }
    bool toBool() const { return boolValue; }
    const QString& toText() const { return textValue; }

    // Map entries in insertion order; set() replaces the value of a repeated key in place.
    AmfValue& set(const QString& key, AmfValue value);
    const AmfValue* get(const QString& key) const;
    const std::vector<QString>& keys() const { return entryKeys; }
    // Map values (parallel to keys()) or list items.
    const std::vector<AmfValue>& items() const { return entryValues; }

    QString typeName() const;
    bool operator==(const AmfValue& other) const;

private:
    Type valueType = Type::Null;
    double numberValue = 0.0;
    bool boolValue = false;
    QString textValue;
    std::vector<QString> entryKeys;
    std::vector<AmfValue> entryValues;
};

struct AmfEncodeResult {
    QByteArray bytes;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

struct AmfDecodeResult {
    std::vector<AmfValue> values;  // every value read before the first failure
    QString error;                 // why reading stopped early; empty when all bytes were read
};

class Amf0 {
public:
    static constexpr int kMaxDepth = 16;           // nested objects/arrays accepted from a peer
    static constexpr std::size_t kMaxValues = 65536;  // values decoded from one buffer

    static AmfEncodeResult encode(const std::vector<AmfValue>& values);
    static AmfDecodeResult decode(const QByteArray& bytes);
};
