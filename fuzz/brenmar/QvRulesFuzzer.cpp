// Runs the QV rules and the CMC-7 merge over arbitrary readings split from the input: the held QV
// tries and VRK line, the optical line and its confidences, the parameters the rules read and the
// limit. Results stay inside their buffers, and a result holding a reject is never verified.
#include "Cmc7Reader.h"
#include "ParamStore.h"
#include "TestState.h"
#include "Verify.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Field(const uint8_t*& data, size_t& size, size_t limit) {
    std::string field;
    while (size > 0 && *data != 0 && field.size() < limit) {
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

void Hold(char* to, size_t capacity, const std::string& from) {
    std::memset(to, 0, capacity);
    std::memcpy(to, from.data(), std::min(from.size(), capacity - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        brm::test::ScannerState state;
        state.savedType = 240;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        brm::KELDSetParam(167, 240);
        return true;
    }();
    (void)once;
    if (size < 4)
        return 0;
    const int limit = int(int8_t(data[0]));
    brm::KELDSetParam(157, int(int8_t(data[1])) % 3);
    brm::KELDSetParam(187, data[2] % 2);
    brm::KELDSetParam(107, data[3] % 4);
    data += 4;
    size -= 4;
    const std::string qv1 = Field(data, size, 120), k1 = Field(data, size, 120), qv2 = Field(data, size, 120),
                      k2 = Field(data, size, 120), vrk = Field(data, size, 300), optical = Field(data, size, 300),
                      confidence = Field(data, size, 300);
    Hold(cSAMagneticMicr, sizeof cSAMagneticMicr, qv1);
    Hold(cSAMagMicrConfidence, sizeof cSAMagMicrConfidence, k1);
    Hold(cSAMagneticMicr2, sizeof cSAMagneticMicr2, qv2);
    Hold(cSAMagMicrConfidence2, sizeof cSAMagMicrConfidence2, k2);
    Hold(szSAVRKMICR, sizeof szSAVRKMICR, vrk);
    char magnetic[101], o[256], q[256], r[256];
    Hold(o, sizeof o, optical);
    Hold(q, sizeof q, confidence);
    brm::micr::VerifyMicrQV(magnetic, o, q, r, limit);
    if (strnlen(r, 256) >= 256 || strnlen(magnetic, 101) >= 101)
        std::abort();
    if (std::strchr(r, '@') != nullptr && brm::KELDGetParam(107) != 3 && LastCheckMicrStatus() != 0)
        std::abort();
    char merged[256];
    VerifyMicrCMC7(vrk.c_str(), optical.c_str(), confidence.c_str(), merged, limit);
    if (strnlen(merged, 256) >= 256)
        std::abort();
    return 0;
}
