#pragma once
// Image names of the form "MD:<address>" or "MD:<address>:<capacity>" (decimal) name a memory area
// of the caller instead of a file. Every reader and writer of such a name parses it here.

#include <cstdint>

namespace brm {

constexpr int kResultTargetTooSmall = -624;

struct MemoryTarget {
    unsigned char* address = nullptr;
    uint64_t capacity = 0;
    bool hasCapacity = false;
};

enum class TargetKind { File, Memory, Invalid };

// File for any name not beginning with "MD:"; Invalid for "MD:" without a well-formed non-zero
// address (and capacity, when one is given).
TargetKind ParseMemoryTarget(const char* name, MemoryTarget& target);

// 0 when `size` bytes fit the target: its capacity when it carries one, else the size the caller
// assumes for such areas; -624 otherwise.
int CheckTargetFits(const MemoryTarget& target, uint64_t size, uint64_t assumedCapacity);

} // namespace brm
