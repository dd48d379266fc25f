#include "BatchText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace brm {
namespace {

class Output {
public:
    Output(char* out, size_t size) : out_(out), limit_(size == 0 ? 0 : std::min(size - 1, kBatchTextLimit)) {}
    void Put(const char* text, size_t length) {
        for (size_t i = 0; i < length && used_ < limit_; ++i)
            out_[used_++] = text[i];
    }
    void Put(char c) { Put(&c, 1); }
    size_t Finish() {
        out_[used_] = '\0';
        return used_;
    }

private:
    char* out_;
    size_t limit_;
    size_t used_ = 0;
};

bool IsFlag(char c) { return c == '0' || c == '-' || c == '+' || c == ' '; }

// The length of an integer conversion starting at the "%" of `at`, or 0 when there is none.
size_t IntegerConversion(const char* at) {
    size_t i = 1;
    for (size_t flags = 0; IsFlag(at[i]) && flags < 4; ++flags)
        ++i;
    if (at[i] >= '1' && at[i] <= '9')
        ++i;
    if (at[i] == 'd' || at[i] == 'i' || at[i] == 'u')
        return i + 1;
    return 0;
}

} // namespace

size_t FormatBatchText(const char* format, const int* values, int maxConversions, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0)
        return 0;
    Output output(out, outSize);
    int used = 0;
    for (const char* at = format != nullptr ? format : ""; *at != '\0';) {
        if (*at != '%') {
            output.Put(*at++);
            continue;
        }
        if (at[1] == '%') {
            output.Put('%');
            at += 2;
            continue;
        }
        const size_t length = IntegerConversion(at);
        if (length == 0 || used >= maxConversions) {
            output.Put(*at++);
            continue;
        }
        // The conversion has been checked character by character, so it is a safe format of its own.
        char spec[8] = {};
        std::memcpy(spec, at, length);
        char number[32];
        const int value = values[used++];
        const int written = spec[length - 1] == 'u' ? std::snprintf(number, sizeof number, spec, unsigned(value))
                                                    : std::snprintf(number, sizeof number, spec, value);
        if (written > 0)
            output.Put(number, std::min(size_t(written), sizeof number - 1));
        at += length;
    }
    return output.Finish();
}

} // namespace brm
