#include "ScanText.h"

#include "BatchText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace brm {

size_t BuildBatchName(const char* folder, const char* prefix, const char* pattern, int number, char* out,
                      size_t outSize) {
    if (out == nullptr || outSize == 0)
        return 0;
    out[0] = '\0';
    if (pattern == nullptr || *pattern == '\0')
        return 0;
    const size_t limit = std::min(outSize - 1, kBatchNameLimit);
    size_t used = 0;
    for (const char* part : {folder, prefix}) {
        if (part == nullptr)
            continue;
        const size_t length = std::min(std::strlen(part), limit - used);
        std::memcpy(out + used, part, length);
        used += length;
    }
    out[used] = '\0';
    return used + FormatBatchText(pattern, &number, 1, out + used, limit - used + 1);
}

size_t FillEndorsement(const char* pattern, int number, char* out, size_t outSize) {
    return FormatBatchText(pattern, &number, 1, out, outSize);
}

std::string PrintedText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[512];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length >= 0 && size_t(length) < sizeof small) {
        text.assign(small, size_t(length));
    } else if (length > 0) {
        text.resize(size_t(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(length));
    }
    va_end(again);
    return text;
}

} // namespace brm
