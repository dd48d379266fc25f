#pragma once
// Type-driven formatting of log arguments, and the time stamps used in log lines and file names.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace QDR::StringFormat {

// A text held in a pointer, printed as text ("(null)" for a null pointer).
struct str_obj {
    const char* value;
    explicit str_obj(const char* v) : value(v) {}
};
// An integer printed in decimal.
struct num_obj {
    long long value;
    explicit num_obj(long long v) : value(v) {}
};
// An integer printed as 0x and at least 8 lower-case hexadecimal digits.
struct hex_obj {
    unsigned long long value;
    explicit hex_obj(unsigned long long v) : value(v) {}
};
// A pointer printed as an address.
struct ptr_obj {
    const void* value;
    explicit ptr_obj(const void* v) : value(v) {}
};
// A thread identifier, printed as 0x and at least 16 lower-case hexadecimal digits.
struct thread_obj {
    unsigned long long value;
    explicit thread_obj(unsigned long long v) : value(v) {}
};

thread_obj CurrentThread();

void appendDecimal(std::string& out, long long value);
void appendUnsigned(std::string& out, unsigned long long value);
void appendHex(std::string& out, unsigned long long value, int digits, bool upper);

inline void formatArgument(std::string& out, const std::string& value) { out += value; }
inline void formatArgument(std::string& out, std::string_view value) { out += value; }
inline void formatArgument(std::string& out, const str_obj& value) { out += value.value ? value.value : "(null)"; }
inline void formatArgument(std::string& out, const num_obj& value) { appendDecimal(out, value.value); }
inline void formatArgument(std::string& out, const hex_obj& value) {
    out += "0x";
    appendHex(out, value.value, 8, false);
}
inline void formatArgument(std::string& out, const ptr_obj& value) {
    out += "0x";
    appendHex(out, reinterpret_cast<uintptr_t>(value.value), 16, true);
}
inline void formatArgument(std::string& out, const thread_obj& value) {
    out += "0x";
    appendHex(out, value.value, 16, false);
}
inline void formatArgument(std::string& out, bool value) { out += value ? "true" : "false"; }

// A character array (a literal): its characters up to the last one that is not NUL.
template <size_t N> void formatArgument(std::string& out, const char (&value)[N]) {
    size_t length = N;
    while (length > 0 && value[length - 1] == '\0')
        --length;
    out.append(value, length);
}
template <size_t N> void formatArgument(std::string& out, char (&value)[N]) {
    formatArgument(out, static_cast<const char(&)[N]>(value));
}

// A text held in a bare character pointer prints as text, as str_obj does (without these it would
// silently convert to bool).
// (Templates, so that a character array still takes its own overload above.)
template <typename P>
    requires(std::is_same_v<P, const char*> || std::is_same_v<P, char*>)
void formatArgument(std::string& out, P value) {
    out += value ? value : "(null)";
}

template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void formatArgument(std::string& out, T value) {
    if constexpr (std::is_signed_v<T>)
        appendDecimal(out, static_cast<long long>(value));
    else
        appendUnsigned(out, static_cast<unsigned long long>(value));
}

template <typename T>
    requires std::is_floating_point_v<T>
void formatArgument(std::string& out, T value) {
    out += std::to_string(value);
}

// Enumerations of the interface print by name: their header provides PellixLogName(value), found
// by argument-dependent lookup, which answers the name or "Unknown value : " and the number.
template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    { PellixLogName(e) } -> std::convertible_to<std::string>;
};

template <typename E>
    requires std::is_enum_v<E>
void formatArgument(std::string& out, E value) {
    if constexpr (NamedEnum<E>)
        out += PellixLogName(value);
    else
        appendDecimal(out, static_cast<long long>(value));
}

template <typename T>
    requires(std::is_pointer_v<T> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>)
void formatArgument(std::string& out, T value) {
    out += "0x";
    appendHex(out, reinterpret_cast<uintptr_t>(reinterpret_cast<const void*>(value)), 16, true);
}

inline void recursivelyFormatArguments(std::string&) {}
template <typename First, typename... Rest>
void recursivelyFormatArguments(std::string& out, const First& first, const Rest&... rest) {
    formatArgument(out, first);
    recursivelyFormatArguments(out, rest...);
}

inline void recursivelyFormatArgumentsJoin(std::string&, const char*) {}
template <typename First, typename... Rest>
void recursivelyFormatArgumentsJoin(std::string& out, [[maybe_unused]] const char* separator, const First& first,
                                    const Rest&... rest) {
    formatArgument(out, first);
    ((out += separator, formatArgument(out, rest)), ...);
    (void)separator;
}

template <typename... Args> std::string format(const Args&... args) {
    std::string out;
    out.reserve(512);
    recursivelyFormatArguments(out, args...);
    return out;
}

// Time points are microseconds since 1970-01-01 UTC; stamps break them down as local time.
int64_t NowMicroseconds();
std::string GetFormattedDateStamp(int64_t timePoint);   // YYYY/MM/DD
std::string GetFormattedTimeStamp(int64_t timePoint);   // HH:MM:SS
std::string GetFormattedTimeStampMS(int64_t timePoint); // HH:MM:SS.mmm
std::string GetNumericDateStamp(int64_t timePoint);     // YYYYMMDD
std::string GetNumericTimeStamp(int64_t timePoint);     // HHMMSS

// Steady-clock stamps: the clock's seconds broken down as local time, a relative stamp.
std::string GetFormattedTimeStamp(std::chrono::steady_clock::time_point timePoint);
std::string GetFormattedTimeStampMS(std::chrono::steady_clock::time_point timePoint);

// The function name cut from a compiler signature text: what lies between the last blank before
// the first "(" and that "(".
std::string CutFunctionName(std::string_view signature);

} // namespace QDR::StringFormat
