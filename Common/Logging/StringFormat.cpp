#include "Logging/StringFormat.h"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace QDR::StringFormat {

thread_obj CurrentThread() { return thread_obj(static_cast<unsigned long long>(pthread_self())); }

void appendDecimal(std::string& out, long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, size_t(result.ptr - buffer));
}

void appendUnsigned(std::string& out, unsigned long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, size_t(result.ptr - buffer));
}

void appendHex(std::string& out, unsigned long long value, int digits, bool upper) {
    static const char lower[] = "0123456789abcdef";
    static const char capital[] = "0123456789ABCDEF";
    const char* table = upper ? capital : lower;
    char buffer[16];
    int length = 0;
    do {
        buffer[15 - length++] = table[value & 15];
        value >>= 4;
    } while (value != 0);
    if (digits > length)
        out.append(size_t(digits - length), '0');
    out.append(buffer + 16 - length, size_t(length));
}

int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

std::tm LocalTime(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

std::string Print(const char* format, int a, int b, int c) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return std::string(buffer, static_cast<size_t>(n));
}

int Milliseconds(int64_t timePoint) { return static_cast<int>(timePoint / 1000 - (timePoint / 1000000) * 1000); }

} // namespace

std::string GetFormattedDateStamp(int64_t timePoint) {
    std::tm t = LocalTime(timePoint / 1000000);
    return Print("%d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string GetFormattedTimeStamp(int64_t timePoint) {
    std::tm t = LocalTime(timePoint / 1000000);
    return Print("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

std::string GetFormattedTimeStampMS(int64_t timePoint) {
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", Milliseconds(timePoint));
    return GetFormattedTimeStamp(timePoint) + ms;
}

std::string GetNumericDateStamp(int64_t timePoint) {
    std::tm t = LocalTime(timePoint / 1000000);
    return Print("%d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string GetNumericTimeStamp(int64_t timePoint) {
    std::tm t = LocalTime(timePoint / 1000000);
    return Print("%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

std::string GetFormattedTimeStamp(std::chrono::steady_clock::time_point timePoint) {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timePoint.time_since_epoch()).count();
    std::tm t = LocalTime(ns / 1000000000);
    return Print("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

std::string GetFormattedTimeStampMS(std::chrono::steady_clock::time_point timePoint) {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timePoint.time_since_epoch()).count();
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>((ns / 1000000) % 1000));
    return GetFormattedTimeStamp(timePoint) + ms;
}

std::string CutFunctionName(std::string_view signature) {
    // Both compilers' signature forms give one name: "(anonymous namespace)" is written as
    // "{anonymous}", and a pointer or reference return type may stand right before the name.
    std::string text(signature);
    static constexpr std::string_view anonymous = "(anonymous namespace)";
    for (size_t at = text.find(anonymous); at != std::string::npos; at = text.find(anonymous, at))
        text.replace(at, anonymous.size(), "{anonymous}");
    size_t paren = text.find('(');
    if (paren == std::string::npos)
        return text;
    size_t blank = text.rfind(' ', paren);
    size_t start = blank == std::string::npos ? 0 : blank + 1;
    while (start < paren && (text[start] == '*' || text[start] == '&'))
        ++start;
    return text.substr(start, paren - start);
}

} // namespace QDR::StringFormat
