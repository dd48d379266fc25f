#include "MrlWin/MrlWin.h"

#include "Log.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <ctime>

namespace {

// Decodes one UTF-8 character at `p`; 0 bytes for an invalid or truncated sequence.
inline int DecodeUtf8(const unsigned char* p, char32_t& out) {
    const unsigned char c = p[0];
    if (c < 0x80) {
        out = c;
        return 1;
    }
    if (c < 0xC2)
        return 0;
    if (c < 0xE0) {
        if ((p[1] & 0xC0) != 0x80)
            return 0;
        out = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c < 0xF0) {
        if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
            return 0;
        out = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (out < 0x800 || (out >= 0xD800 && out <= 0xDFFF))
            return 0;
        return 3;
    }
    if (c < 0xF5) {
        if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
            return 0;
        out = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
              (p[3] & 0x3F);
        if (out < 0x10000 || out > 0x10FFFF)
            return 0;
        return 4;
    }
    return 0;
}

typedef uint64_t __attribute__((may_alias, aligned(1))) Word;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uintptr_t kPage = 4096;

typedef uint32_t __attribute__((may_alias, aligned(1))) Quad;

// DecodeUtf8 with one load and one mask per form, for a character whose four bytes lie in one page.
__attribute__((no_sanitize("address", "thread"))) inline int DecodeUtf8Quad(const unsigned char* p,
                                                                           char32_t& out) {
    if ((reinterpret_cast<uintptr_t>(p) & (kPage - 1)) > kPage - 4)
        return DecodeUtf8(p, out);
    const uint32_t v = *reinterpret_cast<const Quad*>(p);
    // The lead byte's class: 2, 3 or 4 bytes, 0 for a byte no character starts with.
    static constexpr auto kLength = [] {
        std::array<unsigned char, 256> length{};
        for (int b = 0xC2; b < 0xE0; ++b)
            length[b] = 2;
        for (int b = 0xE0; b < 0xF0; ++b)
            length[b] = 3;
        for (int b = 0xF0; b < 0xF5; ++b)
            length[b] = 4;
        return length;
    }();
    switch (kLength[v & 0xFFu]) {
    case 2:
        out = ((v & 0x1Fu) << 6) | ((v >> 8) & 0x3Fu);
        return (v & 0xC000u) == 0x8000u ? 2 : 0;
    case 3:
        out = ((v & 0x0Fu) << 12) | (((v >> 8) & 0x3Fu) << 6) | ((v >> 16) & 0x3Fu);
        return (v & 0xC0C000u) == 0x808000u && out >= 0x800 && (out < 0xD800 || out > 0xDFFF) ? 3 : 0;
    case 4:
        out = ((v & 0x07u) << 18) | (((v >> 8) & 0x3Fu) << 12) | (((v >> 16) & 0x3Fu) << 6) |
              ((v >> 24) & 0x3Fu);
        return (v & 0xC0C0C000u) == 0x80808000u && out >= 0x10000 && out <= 0x10FFFF ? 4 : 0;
    default:
        return 0;
    }
}

// Decodes the zero-terminated UTF-8 text at `p`, storing at most `room` characters when `Store`;
// answers the number of characters, or -1 for text that is not valid. Runs of ASCII are taken a
// word at a time, only from words that lie inside one page: such a word may hold bytes past the
// terminator, which the sanitizers would report, but never touches memory that is not mapped.
template <bool Store>
__attribute__((no_sanitize("address", "thread"))) long long DecodeText(const unsigned char* p, wchar_t* out,
                                                                       size_t room) {
    size_t count = 0;
    for (;;) {
        const unsigned char b = *p;
        if (b >= 0x80) {
            char32_t c;
            const int used = DecodeUtf8Quad(p, c);
            if (used == 0)
                return -1;
            if (Store && count < room)
                out[count] = static_cast<wchar_t>(c);
            ++count;
            p += used;
            continue;
        }
        if (b == 0)
            return static_cast<long long>(count);
        if (Store && count < room)
            out[count] = b;
        ++count;
        ++p;
        // A run of ASCII goes on a word at a time.
        while ((reinterpret_cast<uintptr_t>(p) & (kPage - 1)) <= kPage - 8) {
            const uint64_t w = *reinterpret_cast<const Word*>(p);
            if ((w & kHighBits) != 0 || ((w - kLowBits) & ~w & kHighBits) != 0)
                break;
            if (Store) {
                if (count + 8 <= room) {
                    for (int i = 0; i < 8; ++i)
                        out[count + i] = p[i];
                } else {
                    for (size_t i = 0; i < 8 && count + i < room; ++i)
                        out[count + i] = p[i];
                }
            }
            count += 8;
            p += 8;
        }
    }
}

inline int EncodedLength(wchar_t w) {
    const auto c = static_cast<uint32_t>(w);
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0;
    if (c < 0x10000)
        return 3;
    if (c <= 0x10FFFF)
        return 4;
    return 0;
}

inline void EncodeUtf8(wchar_t w, int length, char* out) {
    const auto c = static_cast<uint32_t>(w);
    switch (length) {
    case 1:
        out[0] = static_cast<char>(c);
        break;
    case 2:
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 3:
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    default:
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
}

} // namespace

extern "C" {

int _tcscpy_s(char* strDestination, size_t numberOfElements, const char* strSource) {
    if (strDestination == nullptr || strSource == nullptr)
        return 22;
    if (numberOfElements == 0)
        return 34;
    std::strncpy(strDestination, strSource, numberOfElements);
    // A source that did not fit is cut and still terminated.
    if (strDestination[numberOfElements - 1] != '\0') {
        strDestination[numberOfElements - 1] = '\0';
        return 34;
    }
    return 0;
}

LPSTR CharNext(LPCSTR lpsz) {
    return const_cast<LPSTR>(lpsz + 1);
}

int MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR lpMultiByteStr, int, LPWSTR lpWideCharStr,
                        int cchWideChar) {
    if (CodePage != 0 || lpMultiByteStr == nullptr || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr))
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    const size_t room = static_cast<size_t>(cchWideChar);
    const long long converted =
        room == 0 ? DecodeText<false>(p, nullptr, 0) : DecodeText<true>(p, lpWideCharStr, room);
    if (converted < 0 || converted > INT_MAX)
        return 0;
    const auto count = static_cast<size_t>(converted);
    if (room == 0)
        return static_cast<int>(count);
    if (count < room) {
        std::fill(lpWideCharStr + count, lpWideCharStr + room, L'\0');
        return static_cast<int>(count);
    }
    // A text that did not fit is cut and still terminated.
    lpWideCharStr[room - 1] = L'\0';
    return cchWideChar;
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR, BOOL*) {
    if (CodePage != 0 || lpWideCharStr == nullptr || cbMultiByte < 0 ||
        (cbMultiByte > 0 && lpMultiByteStr == nullptr))
        return 0;
    const size_t room = static_cast<size_t>(cbMultiByte);
    size_t count = 0;
    bool cut = false;
    for (const wchar_t* w = lpWideCharStr; *w != L'\0'; ++w) {
        const int length = EncodedLength(*w);
        if (length == 0)
            return 0;
        if (room == 0) {
            count += static_cast<size_t>(length);
            if (count > INT_MAX)
                return 0;
        } else if (!cut && count + static_cast<size_t>(length) < room) {
            EncodeUtf8(*w, length, lpMultiByteStr + count);
            count += static_cast<size_t>(length);
        } else {
            // Only whole characters are stored, and the last byte is kept for the terminator.
            cut = true;
        }
    }
    if (room == 0)
        return static_cast<int>(count);
    std::memset(lpMultiByteStr + count, 0, room - count);
    return cut ? cbMultiByte : static_cast<int>(count);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime == nullptr) {
        MRL_WARN("lpSystemTime is NULL");
        return;
    }
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
    lpSystemTime->wMilliseconds = 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER*) {
    return FALSE;
}
BOOL QueryPerformanceFrequency(LARGE_INTEGER*) {
    return FALSE;
}
DWORD GetLastError(void) {
    return 0;
}
void SetLastError(DWORD) {}
DWORD GetCurrentThreadId(void) {
    return 0;
}
HANDLE GetCurrentProcess(void) {
    return nullptr;
}
LPSTR GetCommandLine(void) {
    return nullptr;
}
void InitializeCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION*) {}
void LeaveCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR) {
    return nullptr;
}
BOOL ReleaseSemaphore(HANDLE, LONG, LONG*) {
    return FALSE;
}
DWORD WaitForSingleObject(HANDLE, DWORD) {
    return 0;
}
BOOL DuplicateHandle(HANDLE, HANDLE, HANDLE, HANDLE*, DWORD, BOOL, DWORD) {
    return FALSE;
}
DWORD SearchPath(LPCSTR, LPCSTR, LPCSTR, DWORD, LPSTR, LPSTR*) {
    return 0;
}
HRESULT CoInitializeEx(LPVOID, DWORD) {
    return 0;
}
void CoUninitialize(void) {}

} // extern "C"
