#pragma once
// Small types the framework's log lines use.

#include <cstdint>
#include <string>

namespace QDR {

// A flag the framework fixes itself; logged as "isTrue" or "isFalse".
enum CBoolean : uint8_t { isFalse = 0, isTrue = 1 };

inline std::string PellixLogName(CBoolean value) {
    if (value == isFalse)
        return "isFalse";
    if (value == isTrue)
        return "isTrue";
    return "Unknown value : " + std::to_string(static_cast<int>(value));
}

} // namespace QDR
