// A magnetic decoder library whose answers a caller chooses, to provoke what the real one never
// answers: sizes that are negative, huge or not whole records, strings without terminator, failures.
#include "MrlMicr/MrlMicr.h"

#include <climits>
#include <cstring>

namespace {

int g_answer = 0;

// The answers by number, as the test names them.
enum Answer {
    kWhole = 0,
    kNoTerminator,
    kShortSecond,
    kConfidencesCut,
    kConfidencesPast32Bits,
    kRecordsCut,
    kNegativeSize,
    kHugeSize,
    kSecondStringFails,
    kRecordsNegative,
    kDecodeFails,
    kDictionaryRefused,
    kNoDecoder,
};

class OddMicr : public CMrlMicr {
public:
    long Decode(tagMRLMICR_INPUT*) override { return g_answer == kDecodeFails ? 5 : 0; }
    long Decode(tagMICRDECODE*) override { return 1; }
    long GetString(long candidate, unsigned char* buffer, long* length) override {
        const char* text = candidate == 0 ? "123" : (g_answer == kShortSecond ? "4" : "456");
        long size = static_cast<long>(std::strlen(text)) + (g_answer == kNoTerminator ? 0 : 1);
        if (g_answer == kNegativeSize)
            size = -8;
        if (g_answer == kHugeSize)
            size = LONG_MAX;
        if (g_answer == kSecondStringFails && candidate == 1)
            return 3;
        if (buffer == nullptr) {
            *length = size;
            return 0;
        }
        if (*length < size)
            return 9;
        std::memcpy(buffer, text, static_cast<size_t>(size));
        return 0;
    }
    long GetConfidential(long candidate, long* values, long* length) override {
        // Three 8-byte distances, or one and a half.
        const long size = g_answer == kConfidencesCut ? 12 : 24;
        if (values == nullptr) {
            *length = size;
            return 0;
        }
        for (long i = 0; i < *length / 8 && i < 3; ++i)
            values[i] = (candidate == 0 ? 10 : 40) + 10 * i + (g_answer == kConfidencesPast32Bits ? 5L << 32 : 0);
        return 0;
    }
    long GetAdditionalInformation(tagMICR_ADDITIONAL_INFO_PROP*, tagMICR_ADDITIONAL_INFO* info, long* length) override {
        const long size = g_answer == kRecordsCut ? 100 : (g_answer == kRecordsNegative ? -1 : 3 * 64);
        if (info == nullptr) {
            *length = size;
            return 0;
        }
        for (long i = 0; i < *length / 64 && i < 3; ++i) {
            info[i].lStartPosition = 1000 - 100 * i;
            info[i].lEndPosition = 950 - 100 * i;
        }
        return 0;
    }
    long SetDictionaryPathA(const char*) override { return g_answer == kDictionaryRefused ? 7 : 0; }
    long SetDictionaryPathW(const wchar_t*) override { return 0; }
    long DeleteInstance() override {
        delete this;
        return 0;
    }
};

} // namespace

MRLMICR_API CMrlMicr* CreateMrlMicrInstance(unsigned) {
    return g_answer == kNoDecoder ? nullptr : new OddMicr;
}

MRLMICR_API void OddMicrAnswer(int answer) {
    g_answer = answer;
}
