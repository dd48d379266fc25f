// Runs the verification rules, the two-pass resolution, the layouts and the reject check over
// arbitrary code lines split from the input; results stay inside their 256-character buffers.
#include "BrenmarScannerState.h"
#include "ParamStore.h"
#include "Verify.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The next field of the input up to a NUL, at most 300 characters.
std::string Field(const uint8_t*& data, size_t& size) {
    std::string field;
    while (size > 0 && *data != 0 && field.size() < 300) {
        field += char(*data);
        ++data;
        --size;
    }
    if (size > 0) {
        ++data;
        --size;
    }
    return field;
}

void Check(const char* result) {
    if (strnlen(result, 256) >= 256)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartWithInitialisedScanner();
    if (size < 4)
        return 0;
    const int type = data[0] % 2 ? 651 : 250;
    const int limit = int(int8_t(data[1]));
    brm::KELDSetParam(167, type);
    brm::KELDSetParam(142, data[2] % 3);
    brm::KELDSetParam(157, data[2] / 3 % 2);
    brm::KELDSetParam(107, data[3] % 5);
    data += 4;
    size -= 4;
    std::string magnetic = Field(data, size), optical = Field(data, size), confidence = Field(data, size);
    if (data[-1] % 2 == 0 || confidence.size() != optical.size())
        confidence.resize(optical.size(), '3');
    char m[512], o[512], q[512], r[256];
    std::snprintf(m, sizeof m, "%s", magnetic.c_str());
    std::snprintf(o, sizeof o, "%s", optical.c_str());
    std::snprintf(q, sizeof q, "%s", confidence.c_str());
    // The callers' lines fit their 256-character buffers.
    m[255] = o[255] = q[255] = 0;
    VerifyMicr(m, o, q, r, limit);
    Check(r);
    std::snprintf(o, sizeof o, "%s", optical.c_str());
    std::snprintf(q, sizeof q, "%s", confidence.c_str());
    o[255] = q[255] = 0;
    VerifyMicrQD650M(m, o, q, r, limit);
    Check(r);
    char line1[256], line2[256];
    std::snprintf(line1, sizeof line1, "%s", magnetic.c_str());
    std::snprintf(line2, sizeof line2, "%s", optical.c_str());
    BRMResolveTwoPassMICR(line1, line2, r);
    Check(r);
    funcFormatMICR(line1);
    Check(line1);
    funcValidateMICR(line2, limit * 1000);
    int32_t positions[101];
    for (int k = 0; k < 100; ++k)
        positions[k] = 1000 + k * (120 + int(uint8_t(confidence.empty() ? 80 : confidence[size_t(k) % confidence.size()])));
    positions[100] = 0;
    brm::micr::RebuildBlanks(line2, magnetic.substr(0, 100).c_str(), positions, 101, nullptr);
    Check(line2);
    return 0;
}
