// Bounded copies, the UTF-8 and wide conversions (checked against iconv), local time and the stubs.

#include "MrlWinFixture.h"

#include "MrlWin/MrlWin.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

namespace mrlwin::test {
namespace {

struct CopyCase {
    const char* source;
    size_t size;
    int result;
    const char* stored;
};

TEST(BoundedCopy, CopiesOrCutsAndAlwaysTerminates) {
    const CopyCase cases[] = {
        {"abc", 4, 0, "abc"},
        {"abcd", 4, 34, "abc"},
        {"", 4, 0, ""},
        {"abcdefgh", 1, 34, ""},
    };
    for (const CopyCase& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(_tcscpy_s(buffer, c.size, c.source), c.result) << c.source;
        EXPECT_STREQ(buffer, c.stored) << c.source;
        EXPECT_EQ(buffer[c.size], 'x') << "nothing beyond the size is written";
    }
    char untouched[4] = "zz";
    EXPECT_EQ(_tcscpy_s(untouched, 4, nullptr), 22);
    EXPECT_STREQ(untouched, "zz");
    EXPECT_EQ(_tcscpy_s(nullptr, 4, "a"), 22);
    EXPECT_EQ(_tcscpy_s(untouched, 0, "a"), 34);
    EXPECT_STREQ(untouched, "zz");
    const char* text = "ab";
    EXPECT_EQ(CharNext(text), text + 1);
}

TEST(Conversions, LengthsCodePagesAndCuts) {
    const char euro[] = "\xe2\x82\xac";
    EXPECT_EQ(MultiByteToWideChar(0, 0, euro, -1, nullptr, 0), 1);
    EXPECT_EQ(MultiByteToWideChar(65001, 0, euro, -1, nullptr, 0), 0);
    EXPECT_EQ(WideCharToMultiByte(0, 0, L"\u20ac", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(65001, 0, L"\u20ac", -1, nullptr, 0, nullptr, nullptr), 0);

    wchar_t wide[4];
    std::wmemset(wide, L'x', 4);
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abc", -1, wide, 4), 3);
    EXPECT_EQ(std::wstring(wide), L"abc");
    EXPECT_EQ(MultiByteToWideChar(0, 0, "abcdef", -1, wide, 4), 4);
    EXPECT_EQ(std::wstring(wide), L"abc") << "cut and terminated";

    char bytes[5];
    std::memset(bytes, 'x', sizeof bytes);
    EXPECT_EQ(WideCharToMultiByte(0, 0, L"a\u20ac", -1, bytes, 5, nullptr, nullptr), 4);
    EXPECT_STREQ(bytes, "a\xe2\x82\xac");
    EXPECT_EQ(WideCharToMultiByte(0, 0, L"\u20ac\u20ac", -1, bytes, 5, nullptr, nullptr), 5);
    EXPECT_STREQ(bytes, "\xe2\x82\xac") << "only whole characters, terminated";

    // Text that is not valid answers 0.
    for (const char* invalid : {"\xc0\xaf", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "a\x80"})
        EXPECT_EQ(MultiByteToWideChar(0, 0, invalid, -1, wide, 4), 0) << invalid;
    const wchar_t badWide[] = {static_cast<wchar_t>(0xDC00), 0};
    const wchar_t tooLarge[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(WideCharToMultiByte(0, 0, badWide, -1, bytes, 5, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(0, 0, tooLarge, -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(MultiByteToWideChar(0, 0, nullptr, -1, wide, 4), 0);
}

// iconv between UTF-8 and the wide characters of this platform.
std::string Convert(const char* to, const char* from, const void* data, size_t size, bool& ok) {
    iconv_t cd = iconv_open(to, from);
    std::string out(size * 4 + 16, '\0');
    char* in = const_cast<char*>(static_cast<const char*>(data));
    char* dst = out.data();
    size_t left = size;
    size_t room = out.size();
    ok = iconv(cd, &in, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

char32_t RandomCodePoint(std::mt19937& random) {
    // Mostly the ranges text is made of, with every encoding length.
    switch (random() % 4) {
    case 0:
        return 1 + random() % 0x7F;
    case 1:
        return 0x80 + random() % (0x800 - 0x80);
    case 2: {
        char32_t c;
        do
            c = 0x800 + random() % (0x10000 - 0x800);
        while (c >= 0xD800 && c <= 0xDFFF);
        return c;
    }
    default:
        return 0x10000 + random() % (0x110000 - 0x10000);
    }
}

TEST(Conversions, EqualIconvOnRandomTexts) {
    std::mt19937 random(20261219);
    for (int n = 0; n < 10000; ++n) {
        std::wstring text(random() % 40, L'\0');
        for (wchar_t& c : text)
            c = static_cast<wchar_t>(RandomCodePoint(random));
        bool ok = false;
        const std::string utf8 = Convert("UTF-8", "WCHAR_T", text.data(), text.size() * sizeof(wchar_t), ok);
        ASSERT_TRUE(ok);

        const int bytes = WideCharToMultiByte(0, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(bytes, static_cast<int>(utf8.size()));
        std::string mine(static_cast<size_t>(bytes) + 1, 'x');
        ASSERT_EQ(WideCharToMultiByte(0, 0, text.c_str(), -1, mine.data(), bytes + 1, nullptr, nullptr),
                  bytes);
        ASSERT_EQ(mine.substr(0, static_cast<size_t>(bytes)), utf8);
        ASSERT_EQ(mine[static_cast<size_t>(bytes)], '\0');

        const std::string back = Convert("WCHAR_T", "UTF-8", utf8.data(), utf8.size(), ok);
        ASSERT_TRUE(ok);
        const int chars = MultiByteToWideChar(0, 0, utf8.c_str(), -1, nullptr, 0);
        ASSERT_EQ(static_cast<size_t>(chars) * sizeof(wchar_t), back.size());
        std::wstring wide(static_cast<size_t>(chars) + 1, L'x');
        ASSERT_EQ(MultiByteToWideChar(0, 0, utf8.c_str(), -1, wide.data(), chars + 1), chars);
        ASSERT_EQ(std::memcmp(wide.data(), back.data(), back.size()), 0);
        ASSERT_EQ(wide, text + L'\0');
    }
}

TEST(Conversions, TextEndingAtAnUnmappedPageIsReadNoFurther) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(map) + page, page, PROT_NONE), 0);
    char* end = static_cast<char*>(map) + page;
    const std::string texts[] = {"a", "abcdefghijklmnopqrstu", "\xc3\xa9", "ab\xe2\x82\xac", "\xf0\x9d\x84\x9e",
                                 "x\xe2\x82", "abc\xc3"};
    for (const std::string& text : texts) {
        // The terminator is the page's last byte.
        char* start = end - text.size() - 1;
        std::memcpy(start, text.c_str(), text.size() + 1);
        wchar_t wide[32];
        const int count = MultiByteToWideChar(0, 0, start, -1, nullptr, 0);
        EXPECT_EQ(MultiByteToWideChar(0, 0, start, -1, wide, 32), count) << text;
    }
    munmap(map, 2 * page);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A wide text whose UTF-8 form is longer than INT_MAX bytes: one shared chunk of U+10000 mapped
// again and again, then a terminator page, so that little memory is used.
TEST(Conversions, LengthAboveIntMaxAnswersZero) {
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow of 2 GiB of text is too large";
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t chunk = size_t(64) << 20;
    const size_t chunks = ((size_t(INT_MAX) / 4 + 1) * sizeof(wchar_t) + chunk - 1) / chunk;
    const int fd = memfd_create("wide", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(chunk)), 0);
    auto* first = static_cast<wchar_t*>(mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(first, MAP_FAILED);
    std::fill(first, first + chunk / sizeof(wchar_t), static_cast<wchar_t>(0x10000));
    munmap(first, chunk);
    const size_t total = chunks * chunk + page;
    char* base = static_cast<char*>(mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    for (size_t i = 0; i < chunks; ++i)
        ASSERT_NE(mmap(base + i * chunk, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    close(fd);
    const auto* text = reinterpret_cast<const wchar_t*>(base);
    EXPECT_EQ(WideCharToMultiByte(0, 0, text, -1, nullptr, 0, nullptr, nullptr), 0);
    munmap(base, total);
}

TEST_F(MrlWinTest, LocalTimeIsTheCalendarTimeWithoutMilliseconds) {
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    SYSTEMTIME now{};
    now.wMilliseconds = 999;
    const time_t before = time(nullptr);
    GetLocalTime(&now);
    struct tm expected;
    gmtime_r(&before, &expected);
    EXPECT_EQ(now.wYear, expected.tm_year + 1900);
    EXPECT_EQ(now.wMonth, expected.tm_mon + 1);
    EXPECT_EQ(now.wDay, expected.tm_mday);
    EXPECT_EQ(now.wDayOfWeek, expected.tm_wday);
    EXPECT_EQ(now.wMilliseconds, 0);
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    GetLocalTime(nullptr);
    EXPECT_EQ(CountLines('W', "lpSystemTime is NULL"), 1);
}

TEST(Stubs, AnswerTheirFixedValuesAndWriteNothing) {
    LARGE_INTEGER value;
    value.QuadPart = 7;
    EXPECT_EQ(QueryPerformanceFrequency(&value), FALSE);
    EXPECT_EQ(value.QuadPart, 7);
    EXPECT_EQ(QueryPerformanceCounter(&value), FALSE);
    EXPECT_EQ(value.QuadPart, 7);
    SetLastError(183);
    EXPECT_EQ(GetLastError(), 0u);
    DWORD other = 1;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetCurrentThreadId(), 0u);
    EXPECT_EQ(GetCurrentProcess(), nullptr);
    EXPECT_EQ(GetCommandLine(), nullptr);
    CRITICAL_SECTION section = &other;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
    EXPECT_EQ(section, &other);
    EXPECT_EQ(CreateSemaphore(nullptr, 0, 1, "s"), nullptr);
    LONG previous = 5;
    EXPECT_EQ(ReleaseSemaphore(nullptr, 1, &previous), FALSE);
    EXPECT_EQ(previous, 5);
    EXPECT_EQ(WaitForSingleObject(nullptr, 1000000), 0u);
    HANDLE target = &other;
    EXPECT_EQ(DuplicateHandle(nullptr, nullptr, nullptr, &target, 0, FALSE, 0), FALSE);
    EXPECT_EQ(target, &other);
    char buffer[8] = "keep";
    EXPECT_EQ(SearchPath(nullptr, "x", nullptr, sizeof buffer, buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(CoInitializeEx(nullptr, 0), 0);
    CoUninitialize();
    EXPECT_EQ(AfxWinInit(nullptr, nullptr, nullptr, 0), TRUE);
}

} // namespace
} // namespace mrlwin::test
