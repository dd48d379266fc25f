// Converts arbitrary bytes between UTF-8 and wide characters with random destination lengths and
// compares with iconv: the same validity, the same characters, the destination always terminated
// and never written past its length.

#include "QuietLog.h"

#include "MrlWin/MrlWin.h"

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "conversion invariant broken: %s\n", what);
        std::abort();
    }
}

bool Iconv(const char* to, const char* from, const void* data, size_t size, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    out.assign(size * 4 + 16, '\0');
    char* in = const_cast<char*>(static_cast<const char*>(data));
    char* dst = out.data();
    size_t left = size;
    size_t room = out.size();
    const bool ok = iconv(cd, &in, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    out.resize(out.size() - room);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMrlWinLog();
    if (size < 2)
        return 0;
    const int room = data[0] % 24;
    const std::string utf8 = std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str();

    // UTF-8 to wide.
    std::string expected;
    bool valid = Iconv("WCHAR_T", "UTF-8", utf8.data(), utf8.size(), expected);
    // iconv also decodes forms beyond Unicode; those, and surrogates, are not text here.
    for (size_t i = 0; valid && i + sizeof(wchar_t) <= expected.size(); i += sizeof(wchar_t)) {
        uint32_t c;
        std::memcpy(&c, expected.data() + i, sizeof c);
        valid = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    }
    const int count = MultiByteToWideChar(0, 0, utf8.c_str(), -1, nullptr, 0);
    if (!valid) {
        Check(count == 0, "text iconv refuses answers 0");
    } else {
        const size_t chars = expected.size() / sizeof(wchar_t);
        Check(static_cast<size_t>(count) == chars, "the length equals iconv's");
        std::vector<wchar_t> wide(static_cast<size_t>(room) + 1, L'#');
        const int stored = MultiByteToWideChar(0, 0, utf8.c_str(), -1, wide.data(), room);
        Check(wide[static_cast<size_t>(room)] == L'#', "nothing is written past the length");
        if (room > 0) {
            Check(stored == (chars < static_cast<size_t>(room) ? static_cast<int>(chars) : room),
                  "the count");
            Check(wide[static_cast<size_t>(room) - 1] == L'\0', "always terminated");
            const size_t kept = chars < static_cast<size_t>(room) ? chars : static_cast<size_t>(room) - 1;
            Check(std::memcmp(wide.data(), expected.data(), kept * sizeof(wchar_t)) == 0,
                  "the characters equal iconv's");
        }
    }

    // Wide to UTF-8, the bytes taken as wide characters.
    std::vector<wchar_t> source((size - 1) / sizeof(wchar_t) + 1, L'\0');
    std::memcpy(source.data(), data + 1, (size - 1) / sizeof(wchar_t) * sizeof(wchar_t));
    size_t length = 0;
    while (source[length] != L'\0')
        ++length;
    // iconv also encodes values beyond Unicode; those, and surrogates, are not text here.
    bool unicode = true;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint32_t>(source[i]);
        unicode = unicode && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    }
    std::string bytes;
    const bool wideValid =
        unicode && Iconv("UTF-8", "WCHAR_T", source.data(), length * sizeof(wchar_t), bytes);
    const int byteCount = WideCharToMultiByte(0, 0, source.data(), -1, nullptr, 0, nullptr, nullptr);
    if (!wideValid) {
        Check(byteCount == 0, "wide text iconv refuses answers 0");
        return 0;
    }
    Check(static_cast<size_t>(byteCount) == bytes.size(), "the byte count equals iconv's");
    std::string out(static_cast<size_t>(room) + 1, '#');
    const int written = WideCharToMultiByte(0, 0, source.data(), -1, out.data(), room, nullptr, nullptr);
    Check(out[static_cast<size_t>(room)] == '#', "nothing is written past the length");
    if (room > 0) {
        Check(out[static_cast<size_t>(room) - 1] == '\0', "always terminated");
        if (bytes.size() < static_cast<size_t>(room)) {
            Check(written == byteCount && out.compare(0, bytes.size(), bytes) == 0,
                  "a text that fits is whole");
        } else {
            Check(written == room, "a cut text answers the length");
            const size_t kept = std::strlen(out.c_str());
            Check(bytes.compare(0, kept, out.c_str()) == 0, "a cut text is a prefix of whole characters");
            Check(kept == bytes.size() || (static_cast<unsigned char>(bytes[kept]) & 0xC0) != 0x80,
                  "cut between characters");
        }
    }
    return 0;
}
