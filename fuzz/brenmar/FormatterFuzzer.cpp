// Runs the text buffer's four formatters over an arbitrary format with arguments taken from the
// input, in a full and in a small buffer; every result stays inside its capacity.

#include "BrmString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void CheckBounded(const brm::BRM_CString& text) {
    if (text.GetBuffer() != nullptr && text.GetCapacity() > 0 &&
        strnlen(text.GetBuffer(), size_t(text.GetCapacity())) >= size_t(text.GetCapacity()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    int values[6];
    std::memcpy(values, data, sizeof(int) * 2);
    values[2] = int(data[0]) - 128;
    values[3] = -int(data[1]) * 1000003;
    values[4] = int(size);
    values[5] = int(0x80000000u);
    const std::string format(reinterpret_cast<const char*>(data) + 8, size - 8);
    const std::string texts = format.substr(0, format.size() / 2);
    for (int capacity : {0, brm::BRM_CString::kDefaultCapacity, 16}) {
        brm::BRM_CString text;
        if (capacity != brm::BRM_CString::kDefaultCapacity)
            text.GetBufferSetLength(capacity);
        text.Format(format.c_str(), values[0], values[1], values[2], values[3], values[4], values[5]);
        CheckBounded(text);
        text.Format(format.c_str(), texts.c_str(), format.c_str(), static_cast<const char*>(nullptr));
        CheckBounded(text);
        text.Format(format.c_str(), values[0], texts.c_str(), format.c_str());
        CheckBounded(text);
        text.Format(format.c_str(), values[1], texts.c_str(), values[2], values[3]);
        CheckBounded(text);
        text.Append(format.c_str());
        text.Append(values[5]);
        CheckBounded(text);
    }
    return 0;
}
