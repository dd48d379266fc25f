#pragma once
// Fixed names of the Brenmar library on this platform, and the test-only settings that change its
// behaviour. Each setting is read here only; the simulated scanners include this file too.

#include <cstdlib>

namespace brenmar {

// The library as the LQ plug-in loads it from its drivers folder.
constexpr const char* kLibraryFile = "libBRMAPI.so";

// Test-only speed-up: every sleep and time-out of the library and of its simulated scanners is
// divided by it. 1 (real time) unless PELLIX_BRENMAR_TIME_SCALE holds a whole number from 1 to 1000.
inline int TimeScale() {
    static const int scale = [] {
        const char* text = std::getenv("PELLIX_BRENMAR_TIME_SCALE");
        if (text == nullptr)
            return 1;
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        return (end != text && *end == '\0' && value >= 1 && value <= 1000) ? int(value) : 1;
    }();
    return scale;
}

} // namespace brenmar
