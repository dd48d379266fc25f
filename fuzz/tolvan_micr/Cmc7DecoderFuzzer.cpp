// Arbitrary samples through the CMC-7 decoder.

#include "Cmc7.h"
#include "cmn.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned int spaceMode = data[0] % 3;
    const unsigned int capacity = 1 + data[1] % 200;
    std::vector<double> samples;
    for (size_t i = 2; i + 1 < size; i += 2) {
        int16_t value;
        memcpy(&value, data + i, 2);
        samples.push_back(double(value) * 1.5);
    }
    std::vector<char> out(capacity, 'Z');
    int result = MQDecodeCMC7(samples.empty() ? nullptr : samples.data(), unsigned(samples.size()),
                              out.data(), capacity, '!', 0, nullptr, nullptr, spaceMode, data[0] & 4);
    if (result == 0 && memchr(out.data(), 0, out.size()) == nullptr)
        __builtin_trap();
    return 0;
}
