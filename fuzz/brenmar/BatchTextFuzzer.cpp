// A batch text from the input expanded with two counters: the result stays inside its buffer, is
// terminated, and takes no more than the allowed conversions.

#include "BatchText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    int values[2];
    std::memcpy(values, data, sizeof values);
    const size_t outSize = size_t(data[8]) + 1;
    const std::string format(reinterpret_cast<const char*>(data + 9), size - 9);
    std::string out(outSize + 16, '\x7f');
    const size_t length = brm::FormatBatchText(format.c_str(), values, 2, out.data(), outSize);
    if (length >= outSize || length > brm::kBatchTextLimit || out[length] != '\0' || std::strlen(out.c_str()) != length)
        std::abort();
    for (size_t i = outSize; i < out.size(); ++i)
        if (out[i] != '\x7f')
            std::abort();
    // Without conversions the text is the format with "%%" halved, cut to the buffer.
    std::string plain;
    for (size_t i = 0; i < format.size() && format[i] != '\0'; ++i) {
        plain.push_back(format[i]);
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%')
            ++i;
    }
    plain.resize(std::min(plain.size(), std::min(outSize - 1, brm::kBatchTextLimit)));
    std::string none(outSize, '\0');
    brm::FormatBatchText(format.c_str(), values, 0, none.data(), outSize);
    if (plain != none.c_str())
        std::abort();
    return 0;
}
