/*
 * Turns AmfValue trees into AMF0 bytes and back. Encoding recurses through writeValue() and
 * writeEntries(), which append to one buffer and pass the first error up to encode(). Decoding
 * runs a Reader over the bytes: readValue() picks a branch by the marker byte and recurses into
 * containers, while one position, one value count and one error text serve the whole run. A map
 * keeps its entries in two parallel lists, and writing, lookup and comparison rely on a key and
 * its value sharing an index.
 */
#include "services/streaming/amf.h"

#include "services/streaming/big_endian.h"

#include <QHash>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace {

// The byte that opens a value and tells its type; kObjectEnd instead closes a map. Undefined,
// strict array and long string are only read here, never written.
enum Marker : uint8_t {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kObject = 3,
    kNull = 5,
    kUndefined = 6,
    kEcmaArray = 8,
    kObjectEnd = 9,
    kStrictArray = 10,
    kLongString = 12,
};

// A text as AMF0 writes keys and short strings: its UTF-8 length in 16 bits, then its UTF-8 bytes.
bool appendShortUtf8(QByteArray& out, const QString& text, QString& error)
{
    const QByteArray utf8 = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 40000 letters of two bytes each make 80000 and
    // are refused, since 16 bits hold at most 65535.
    if (utf8.size() > 0xFFFF) {
        error = QStringLiteral("AMF0: text too long (%1 bytes)").arg(utf8.size());
        return false;
    }
    appendU16(out, static_cast<uint16_t>(utf8.size()));
    out.append(utf8);
    return true;
}

// Declared ahead because writeValue() and writeEntries() call each other for nested maps.
bool writeValue(QByteArray& out, const AmfValue& value, QString& error);

bool writeEntries(QByteArray& out, const AmfValue& value, QString& error)
{
    const auto& keys = value.keys();
    const auto& values = value.items();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!appendShortUtf8(out, keys[i], error) || !writeValue(out, values[i], error))
            return false;
    }
    // An empty key (two zero bytes) and the object-end marker close the map. The length is given
    // because the text starts with a zero byte, where a plain C string would end.
    out.append("\x00\x00\x09", 3);
    return true;
}

bool writeValue(QByteArray& out, const AmfValue& value, QString& error)
{
    switch (value.type()) {
    case AmfValue::Type::Null:
        out.append(char(kNull));
        return true;
    case AmfValue::Type::Number: {
        out.append(char(kNumber));
        uint64_t bits = 0;
        const double number = value.toNumber();
        // Copies the bit pattern of the double so that it can be put in network order as an
        // integer: 1.0 is written as 3F F0 and six zero bytes.
        std::memcpy(&bits, &number, sizeof bits);
        char bytes[8] = {};
        qToBigEndian(bits, bytes);
        out.append(bytes, 8);
        return true;
    }
    case AmfValue::Type::Boolean:
        out.append(char(kBoolean));
        out.append(char(value.toBool() ? 1 : 0));
        return true;
    case AmfValue::Type::String:
        out.append(char(kString));
        return appendShortUtf8(out, value.toText(), error);
    case AmfValue::Type::EcmaArray:
        out.append(char(kEcmaArray));
        appendU32(out, static_cast<uint32_t>(value.keys().size()));
        return writeEntries(out, value, error);
    case AmfValue::Type::Object:
        out.append(char(kObject));
        return writeEntries(out, value, error);
    // A list leaves the switch for the error below. Nested in a map it fails the whole encoding
    // just the same.
    case AmfValue::Type::StrictArray:
        break;
    }
    error = QStringLiteral("AMF0: unsupported value ") + value.typeName();
    return false;
}

// Reads values from an untrusted buffer. Every read checks the bytes left
// first; container counts never size an allocation, and nesting and the total
// number of values are capped, so hostile input ends in an error, not a crash.
class Reader {
public:
    // Keeps a pointer into `bytes`, not a copy, so the buffer must outlive the reader and stay
    // unchanged.
    explicit Reader(const QByteArray& bytes)
        : data(reinterpret_cast<const uint8_t*>(bytes.constData())), size(std::size_t(bytes.size()))
    {
    }

    bool atEnd() const { return pos >= size; }
    const QString& error() const { return failure; }

    // Reads one value, marker first. `depth` is the number of containers around it: the container
    // branches pass depth + 1, and the values inside are read with that number.
    bool readValue(AmfValue& out, int depth)
    {
        // Counts nested values as well as top-level ones, over the reader's whole life; the
        // 65537th fails.
        if (++valueCount > Amf0::kMaxValues)
            return fail(QStringLiteral("AMF0: more than %1 values").arg(Amf0::kMaxValues));
        uint8_t marker = 0;
        if (!readU8(marker))
            return false;
        switch (marker) {
        case kNumber: {
            uint64_t bits = 0;
            if (!readU64(bits))
                return false;
            double number = 0.0;
            std::memcpy(&number, &bits, sizeof number);
            out = AmfValue::number(number);
            return true;
        }
        case kBoolean: {
            uint8_t flag = 0;
            if (!readU8(flag))
                return false;
            out = AmfValue::boolean(flag != 0);
            return true;
        }
        case kString: {
            uint16_t length = 0;
            QString text;
            if (!readU16(length) || !readText(length, text))
                return false;
            out = AmfValue::string(text);
            return true;
        }
        case kLongString: {
            uint32_t length = 0;
            QString text;
            if (!readU32(length) || !readText(length, text))
                return false;
            out = AmfValue::string(text);
            return true;
        }
        case kObject:
            return readObject(out, AmfValue::Type::Object, depth + 1);
        case kEcmaArray: {
            // Read only to step past it: the entries end at the empty key, whatever number the
            // sender wrote.
            uint32_t ignoredCount = 0;
            if (!readU32(ignoredCount))
                return false;
            return readObject(out, AmfValue::Type::EcmaArray, depth + 1);
        }
        // Undefined becomes null, so encoding the value again writes the null marker.
        case kNull:
        case kUndefined:
            out = AmfValue::null();
            return true;
        case kStrictArray:
            return readStrictArray(out, depth + 1);
        default:
            return fail(QStringLiteral("AMF0 type %1").arg(marker));
        }
    }

private:
    bool fail(const QString& text)
    {
        failure = text;
        return false;
    }

    bool need(std::size_t count)
    {
        // Compares with the bytes left rather than testing pos + count, which could wrap around.
        // `pos` never passes `size`, so the subtraction cannot go below zero.
        if (size - pos < count)
            return fail(QStringLiteral("eof"));
        return true;
    }

    bool readU8(uint8_t& value)
    {
        if (!need(1))
            return false;
        value = data[pos++];
        return true;
    }

    bool readU16(uint16_t& value)
    {
        if (!need(2))
            return false;
        value = qFromBigEndian<uint16_t>(data + pos);
        pos += 2;
        return true;
    }

    bool readU32(uint32_t& value)
    {
        if (!need(4))
            return false;
        value = qFromBigEndian<uint32_t>(data + pos);
        pos += 4;
        return true;
    }

    bool readU64(uint64_t& value)
    {
        if (!need(8))
            return false;
        value = qFromBigEndian<uint64_t>(data + pos);
        pos += 8;
        return true;
    }

    // `length` is in bytes. Malformed UTF-8 does not fail the read; fromUtf8() puts replacement
    // characters in its place.
    bool readText(std::size_t length, QString& text)
    {
        if (!need(length))
            return false;
        text = QString::fromUtf8(reinterpret_cast<const char*>(data + pos), qsizetype(length));
        pos += length;
        return true;
    }

    // A top-level container arrives with depth 1, so 16 levels are accepted and the 17th fails.
    bool enter(int depth)
    {
        if (depth > Amf0::kMaxDepth)
            return fail(QStringLiteral("AMF0: nesting deeper than %1").arg(Amf0::kMaxDepth));
        return true;
    }

    bool readObject(AmfValue& out, AmfValue::Type type, int depth)
    {
        if (!enter(depth))
            return false;
        std::vector<QString> keys;
        std::vector<AmfValue> values;
        QHash<QString, std::size_t> indexOfKey;  // a repeated key keeps its place and takes the last value
        // Ends at an empty key or when fewer than two bytes are left; in the second case the
        // entries read so far make up the object.
        while (size - pos >= 2) {
            uint16_t keyLength = 0;
            // The result needs no check, as the loop condition has just seen two bytes.
            readU16(keyLength);
            if (keyLength == 0) {
                // The end marker is consumed only when it is there; otherwise the position stays
                // on the byte after the empty key.
                if (pos < size && data[pos] == kObjectEnd)
                    ++pos;
                break;
            }
            QString key;
            AmfValue value;
            if (!readText(keyLength, key) || !readValue(value, depth))
                return false;
            // The hash spares a search through all earlier keys for each entry, which would make a
            // large object slow. Entries a=1, b=2, a=3 end up as a=3, b=2.
            const auto found = indexOfKey.constFind(key);
            if (found != indexOfKey.constEnd()) {
                values[*found] = std::move(value);
            } else {
                // Must come before the two pushes: it copies the key before the move empties it,
                // and keys.size() is still the index the new entry will get.
                indexOfKey.insert(key, keys.size());
                keys.push_back(std::move(key));
                values.push_back(std::move(value));
            }
        }
        out = AmfValue::map(type, std::move(keys), std::move(values));
        return true;
    }

    bool readStrictArray(AmfValue& out, int depth)
    {
        if (!enter(depth))
            return false;
        uint32_t count = 0;
        if (!readU32(count))
            return false;
        // Every value takes at least its marker byte.
        if (count > size - pos)
            return fail(QStringLiteral("eof"));
        std::vector<AmfValue> items;
        for (uint32_t i = 0; i < count; ++i) {
            AmfValue item;
            if (!readValue(item, depth))
                return false;
            items.push_back(std::move(item));
        }
        out = AmfValue::list(std::move(items));
        return true;
    }

    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::size_t valueCount = 0;
    QString failure;
};

} // namespace

AmfValue AmfValue::null()
{
    return AmfValue();
}

AmfValue AmfValue::number(double value)
{
    AmfValue v;
    v.valueType = Type::Number;
    v.numberValue = value;
    return v;
}

AmfValue AmfValue::boolean(bool value)
{
    AmfValue v;
    v.valueType = Type::Boolean;
    v.boolValue = value;
    return v;
}

AmfValue AmfValue::string(const QString& value)
{
    AmfValue v;
    v.valueType = Type::String;
    v.textValue = value;
    return v;
}

AmfValue AmfValue::object()
{
    AmfValue v;
    v.valueType = Type::Object;
    return v;
}

AmfValue AmfValue::ecmaArray()
{
    AmfValue v;
    v.valueType = Type::EcmaArray;
    return v;
}

AmfValue AmfValue::list(std::vector<AmfValue> items)
{
    AmfValue v;
    v.valueType = Type::StrictArray;
    v.entryValues = std::move(items);
    return v;
}

// Checks nothing: the lists must have equal length, since get() and set() use a key's index to
// reach its value.
AmfValue AmfValue::map(Type type, std::vector<QString> keys, std::vector<AmfValue> values)
{
    AmfValue v;
    v.valueType = type;
    v.entryKeys = std::move(keys);
    v.entryValues = std::move(values);
    return v;
}

// Returns the value itself so that calls can be chained. The type is left alone, so start from
// object() or ecmaArray(); get() finds entries in maps only.
AmfValue& AmfValue::set(const QString& key, AmfValue value)
{
    for (std::size_t i = 0; i < entryKeys.size(); ++i) {
        if (entryKeys[i] == key) {
            entryValues[i] = std::move(value);
            return *this;
        }
    }
    entryKeys.push_back(key);
    entryValues.push_back(std::move(value));
    return *this;
}

// The pointer leads into this value's own list, so a later set() that adds an entry may leave it
// dangling. Null means no such key or not a map.
const AmfValue* AmfValue::get(const QString& key) const
{
    if (!isMap())
        return nullptr;
    for (std::size_t i = 0; i < entryKeys.size(); ++i) {
        if (entryKeys[i] == key)
            return &entryValues[i];
    }
    return nullptr;
}

QString AmfValue::typeName() const
{
    switch (valueType) {
    case Type::Null: return QStringLiteral("null");
    case Type::Number: return QStringLiteral("number");
    case Type::Boolean: return QStringLiteral("bool");
    case Type::String: return QStringLiteral("string");
    case Type::Object: return QStringLiteral("map");
    case Type::EcmaArray: return QStringLiteral("ecma array");
    case Type::StrictArray: return QStringLiteral("list");
    }
    return QStringLiteral("unknown");
}

// Entry order counts: the same entries inserted in another order compare unequal, as do an object
// and an ECMA array with equal entries. A NaN number is unequal even to itself.
bool AmfValue::operator==(const AmfValue& other) const
{
    if (valueType != other.valueType)
        return false;
    switch (valueType) {
    case Type::Null: return true;
    case Type::Number: return numberValue == other.numberValue;
    case Type::Boolean: return boolValue == other.boolValue;
    case Type::String: return textValue == other.textValue;
    // Maps and lists end here; a list has no keys, so only its items decide.
    default: return entryKeys == other.entryKeys && entryValues == other.entryValues;
    }
}

AmfEncodeResult Amf0::encode(const std::vector<AmfValue>& values)
{
    AmfEncodeResult result;
    for (const AmfValue& value : values) {
        if (!writeValue(result.bytes, value, result.error)) {
            // Drops what was written before the failure, so the caller gets all values or no
            // bytes.
            result.bytes.clear();
            return result;
        }
    }
    return result;
}

// Reads top-level values until the bytes run out. On failure the complete values before it are
// kept and the one being read is dropped, nested content included. An empty buffer gives no values
// and no error.
AmfDecodeResult Amf0::decode(const QByteArray& bytes)
{
    AmfDecodeResult result;
    Reader reader(bytes);
    while (!reader.atEnd()) {
        AmfValue value;
        if (!reader.readValue(value, 0)) {
            result.error = reader.error();
            break;
        }
        result.values.push_back(std::move(value));
    }
    return result;
}
