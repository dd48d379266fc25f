#pragma once
// Fixed time points and UTC printing for tests that compare printed lines exactly.

#include <cstdint>
#include <cstdlib>
#include <ctime>

// 2024-03-05 12:00:00.123456 UTC.
inline constexpr int64_t Noon = 1'709'640'000'123'456;

// Printed stamps are local time; tests print in UTC.
inline void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}
