#pragma once
// How the host reads the values of the item, image and exception documents a plug-in sends.

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

namespace XptDocumentValues {

// The decimal integer at the start of the text: blanks skipped, an optional sign, then digits up to
// the first other character; 0 when there are none. Runs too long for 64 bits saturate.
inline int64_t ReadDecimal(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!negative)
        return static_cast<int64_t>(value);
    return value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
}

// A plug-in item id: the host hands it back to the plug-in as a signed 32-bit number.
inline bool FitsPluginItemId(int64_t id) {
    return id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max();
}

} // namespace XptDocumentValues
