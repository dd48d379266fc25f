#include "MemoryTarget.h"

#include <cstring>

namespace brm {
namespace {

// Reads the decimal digits at `text`; false when there are none or the number passes 64 bits.
bool ReadDecimal(const char*& text, uint64_t& value) {
    value = 0;
    const char* start = text;
    while (*text >= '0' && *text <= '9') {
        const uint64_t digit = uint64_t(*text - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++text;
    }
    return text != start;
}

} // namespace

TargetKind ParseMemoryTarget(const char* name, MemoryTarget& target) {
    target = MemoryTarget{};
    if (name == nullptr || std::strncmp(name, "MD:", 3) != 0)
        return TargetKind::File;
    const char* cursor = name + 3;
    uint64_t address = 0;
    if (!ReadDecimal(cursor, address) || address == 0 || address > UINTPTR_MAX)
        return TargetKind::Invalid;
    uint64_t capacity = 0;
    bool hasCapacity = false;
    if (*cursor == ':') {
        ++cursor;
        if (!ReadDecimal(cursor, capacity))
            return TargetKind::Invalid;
        hasCapacity = true;
    }
    if (*cursor != '\0')
        return TargetKind::Invalid;
    target.address = reinterpret_cast<unsigned char*>(uintptr_t(address));
    target.capacity = capacity;
    target.hasCapacity = hasCapacity;
    return TargetKind::Memory;
}

int CheckTargetFits(const MemoryTarget& target, uint64_t size, uint64_t assumedCapacity) {
    const uint64_t capacity = target.hasCapacity ? target.capacity : assumedCapacity;
    return size <= capacity ? 0 : kResultTargetTooSmall;
}

} // namespace brm
