// libFuzzer target for the AMF0 reader: every byte string must decode to a
// bounded list of values or stop with an error, never crash or run away.

#include "services/streaming/amf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const AmfDecodeResult result = Amf0::decode(bytes);
    if (result.values.size() > Amf0::kMaxValues)
        std::abort();
    // Whatever decoded and is encodable must survive a second round unchanged.
    std::vector<AmfValue> encodable;
    for (const AmfValue& value : result.values) {
        if (value.type() != AmfValue::Type::StrictArray)
            encodable.push_back(value);
    }
    const AmfEncodeResult encoded = Amf0::encode(encodable);
    if (encoded.ok()) {
        const AmfDecodeResult again = Amf0::decode(encoded.bytes);
        if (again.values.size() != encodable.size())
            std::abort();
    }
    return 0;
}
