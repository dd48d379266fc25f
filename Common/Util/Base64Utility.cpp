#include "Util/Base64Utility.h"

#include <array>
#include <cstdint>
#include <new>

namespace QDR::Util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr size_t kGroupsPerLine = 18; // 72 characters

// Value of each alphabet character, -1 for every other byte.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

} // namespace

bool Base64Utility::Encode(std::string& text, const ByteBuffer& bytes) { return Encode(text, bytes, true); }

bool Base64Utility::Encode(std::string& text, const ByteBuffer& bytes, bool lineBreaks) {
    const size_t size = bytes.GetSize();
    const uint8_t* in = bytes.GetAddress();
    if (size > SIZE_MAX / 2)
        return false; // the text's length would not fit a size_t

    const size_t characters = (size + 2) / 3 * 4;
    const size_t capacity = characters + (lineBreaks ? (characters + 71) / 72 * 2 : 0);
    try {
        std::string out;
        out.reserve(capacity);
        size_t i = 0;
        size_t groups = 0;
        for (; i + 3 <= size; i += 3) {
            const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
            out += kAlphabet[(v >> 18) & 63];
            out += kAlphabet[(v >> 12) & 63];
            out += kAlphabet[(v >> 6) & 63];
            out += kAlphabet[v & 63];
            if (lineBreaks && ++groups % kGroupsPerLine == 0)
                out += '\n';
        }
        if (i < size) {
            const bool pair = size - i == 2;
            const uint32_t v = (uint32_t{in[i]} << 16) | (pair ? uint32_t{in[i + 1]} << 8 : 0);
            out += kAlphabet[(v >> 18) & 63];
            out += kAlphabet[(v >> 12) & 63];
            out += pair ? kAlphabet[(v >> 6) & 63] : '=';
            out += '=';
        }
        text = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Base64Utility::Decode(ByteBuffer& bytes, const std::string& text) {
    try {
        ByteBuffer out;
        out.Resize(text.size() / 4 * 3 + 2);
        uint8_t* o = out.GetAddress();
        size_t written = 0;
        uint32_t accumulated = 0;
        int count = 0;
        for (unsigned char c : text) {
            const int8_t value = kDecode[c];
            if (value < 0)
                continue;
            accumulated = (accumulated << 6) | static_cast<uint32_t>(value);
            if (++count == 4) {
                o[written++] = static_cast<uint8_t>(accumulated >> 16);
                o[written++] = static_cast<uint8_t>(accumulated >> 8);
                o[written++] = static_cast<uint8_t>(accumulated);
                accumulated = 0;
                count = 0;
            }
        }
        // Two characters left carry one byte, three carry two; a single one carries none.
        if (count == 2) {
            o[written++] = static_cast<uint8_t>(accumulated >> 4);
        } else if (count == 3) {
            o[written++] = static_cast<uint8_t>(accumulated >> 10);
            o[written++] = static_cast<uint8_t>(accumulated >> 2);
        }
        out.Resize(written);
        bytes = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace QDR::Util
