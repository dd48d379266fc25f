// Parses arbitrary names as memory targets: an accepted name prints back to itself.

#include "MemoryTarget.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    brm::MemoryTarget target;
    if (brm::ParseMemoryTarget(name.c_str(), target) != brm::TargetKind::Memory)
        return 0;
    char printed[64];
    if (target.hasCapacity)
        std::snprintf(printed, sizeof printed, "MD:%" PRIuPTR ":%" PRIu64, uintptr_t(target.address), target.capacity);
    else
        std::snprintf(printed, sizeof printed, "MD:%" PRIuPTR, uintptr_t(target.address));
    // Leading zeros are the only other spelling of the same numbers.
    std::string normalised = "MD:";
    size_t at = 3;
    for (int part = 0; part < 2 && at <= name.size(); ++part) {
        size_t end = name.find(':', at);
        if (end == std::string::npos)
            end = name.size();
        std::string digits = name.substr(at, end - at);
        const size_t first = digits.find_first_not_of('0');
        digits = first == std::string::npos ? "0" : digits.substr(first);
        normalised += (part == 1 ? ":" : "") + digits;
        at = end + 1;
    }
    if (normalised != printed) {
        std::fprintf(stderr, "%s parsed as %s\n", name.c_str(), printed);
        std::abort();
    }
    brm::CheckTargetFits(target, size, 65535);
    return 0;
}
