#include "TextMatch.h"

#include <locale.h>

#include <algorithm>
#include <cwctype>

namespace QDR::LogViewer {

namespace {

// Decodes the code point at `p` and moves past it.
char32_t NextCodePoint(std::string_view s, size_t &p) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(p);
    if (lead < 0x80) {
        ++p;
        return lead;
    }
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    if (length != 0 && p + length <= s.size()) {
        bool ok = true;
        for (size_t i = 1; i < length && ok; ++i) {
            if ((byte(p + i) & 0xC0) != 0x80)
                ok = false;
            else
                value = (value << 6) | (byte(p + i) & 0x3F);
        }
        if (ok && value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
            p += length;
            return value;
        }
    }
    ++p;
    return 0xDC00 + lead;
}

char32_t Fold(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    if (c >= 0xDC80 && c <= 0xDCFF)
        return c;
    // The process's locale may know only ASCII: the case table is the UTF-8 one, whatever it is.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8 != locale_t(0))
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
    return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::u32string FoldCase(std::string_view utf8) {
    std::u32string folded;
    folded.reserve(utf8.size());
    for (size_t p = 0; p < utf8.size();)
        folded.push_back(Fold(NextCodePoint(utf8, p)));
    return folded;
}

size_t CodePointCount(std::string_view utf8) {
    size_t count = 0;
    for (size_t p = 0; p < utf8.size(); ++count)
        NextCodePoint(utf8, p);
    return count;
}

std::string ValidUtf8(std::string_view text) {
    if (IsAscii(text))
        return std::string(text);
    std::string valid;
    valid.reserve(text.size() + 8);
    for (size_t p = 0; p < text.size();) {
        const auto lead = static_cast<unsigned char>(text[p]);
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead <= 0xDF ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        // The bytes that still continue a well-formed sequence: the second byte's range excludes
        // over-long forms, surrogates and code points past U+10FFFF.
        size_t taken = 1;
        if (length > 1) {
            unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            while (taken < length && p + taken < text.size()) {
                const auto next = static_cast<unsigned char>(text[p + taken]);
                if (next < low || next > high)
                    break;
                low = 0x80;
                high = 0xBF;
                ++taken;
            }
        }
        if (length != 0 && taken == length)
            valid.append(text.substr(p, length));
        else
            valid.append("\xEF\xBF\xBD");
        p += taken;
    }
    return valid;
}

bool ContainsIgnoringCase(std::string_view text, const std::u32string &foldedNeedle) {
    if (foldedNeedle.empty() || text.empty())
        return false;
    if (IsAscii(text)) {
        // The common case, without building a folded copy of the row.
        if (foldedNeedle.size() > text.size())
            return false;
        auto it = std::search(text.begin(), text.end(), foldedNeedle.begin(), foldedNeedle.end(),
                              [](char a, char32_t b) { return Fold(static_cast<unsigned char>(a)) == b; });
        return it != text.end();
    }
    const std::u32string folded = FoldCase(text);
    return folded.find(foldedNeedle) != std::u32string::npos;
}

} // namespace QDR::LogViewer
