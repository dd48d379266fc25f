// Merges two optical reads of any text and confidences, checks an optical-only line against any
// magnetic line, and compares any final line with any device line on the batch scanner. The
// merge's result is always the first pair, never longer than the longer input.

#include "Orientation.h"
#include "ParamStore.h"
#include "TestState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The next of four texts separated by 0x0A, at most 255 bytes, without zero bytes.
std::string Take(const uint8_t*& data, const uint8_t* end) {
    std::string text;
    while (data < end && *data != '\n') {
        if (*data != 0 && text.size() < 255)
            text += char(*data);
        ++data;
    }
    if (data < end)
        ++data;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        brm::test::SetScannerState({7200, 7200, 7200, 1});
        brm::KELDSetParam(167, 7200);
        brm::KELDSetParam(218, 8);
        return true;
    }();
    (void)ready;
    const uint8_t* end = data + size;
    const std::string a = Take(data, end), ca = Take(data, end), b = Take(data, end), cb = Take(data, end);
    char line[256] = {}, confidence[256] = {}, line2[256] = {}, confidence2[256] = {};
    std::memcpy(line, a.data(), a.size());
    std::memcpy(confidence, ca.data(), ca.size());
    std::memcpy(line2, b.data(), b.size());
    std::memcpy(confidence2, cb.data(), cb.size());
    const int bits = MergeOCRMicr(line, confidence, line2, confidence2);
    if (bits < 0 || bits > 15)
        std::abort();
    if (std::strlen(line) > std::max(a.size(), b.size()) || std::strlen(confidence) > std::max(ca.size(), cb.size()))
        std::abort();
    if ((bits & 9) != 0 && (std::strcmp(line, line2) != 0 || std::strcmp(confidence, confidence2) != 0))
        std::abort();

    char magnetic[256] = {};
    std::memcpy(magnetic, b.data(), b.size());
    const int replaced = CheckOverRideMICR(magnetic, a.c_str(), ca.c_str());
    if (replaced != 0 && std::strlen(magnetic) != a.size())
        std::abort();
    if (replaced == 0 && b != magnetic)
        std::abort();

    brm::KELDSetParam(228, 0);
    TestMicrUpdate(a.c_str(), b.c_str());
    if (a == b && brm::KELDGetParam(228) != 0)
        std::abort();
    return 0;
}
