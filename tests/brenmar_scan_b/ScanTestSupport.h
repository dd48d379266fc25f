#pragma once
// A clock whose local time a test sets, and small file helpers for the record tests.

#include "Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace scanb {

class FixedClock final : public brm::Clock {
public:
    explicit FixedClock(int year, int month, int day, int hour, int minute, int second) {
        local_.tm_year = year - 1900;
        local_.tm_mon = month - 1;
        local_.tm_mday = day;
        local_.tm_hour = hour;
        local_.tm_min = minute;
        local_.tm_sec = second;
        brm::SetClock(this);
    }
    ~FixedClock() override { brm::SetClock(nullptr); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    // Everything but the calendar time is the clock's that was in place.
    std::chrono::steady_clock::time_point SteadyNow() override { return previous_.SteadyNow(); }
    timespec MonotonicNow() override { return previous_.MonotonicNow(); }
    void SleepFor(std::chrono::milliseconds duration) override { previous_.SleepFor(duration); }
    std::tm LocalTime() override { return local_; }

private:
    brm::Clock& previous_ = brm::CurrentClock();
    std::tm local_{};
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// xmllint's verdict on a file: true when it is well-formed XML.
inline bool XmlWellFormed(const std::filesystem::path& path) {
    const std::string command = "xmllint --noout '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

} // namespace scanb
