#pragma once
// Step records that begin with their own size word.
#include <cstring>
#include <type_traits>

namespace Mrl::Pixvo {

// Copies the record at info into out when its leading size word is exactly sizeof out. The size
// is read first, so a shorter record is not read past its end; out is left as it was on false,
// and for a null record.
template <class T> bool readRecord(const void* info, T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (info == nullptr)
        return false;
    unsigned long size = 0;
    std::memcpy(&size, info, sizeof size);
    if (size != sizeof(T))
        return false;
    std::memcpy(&out, info, sizeof out);
    return true;
}

} // namespace Mrl::Pixvo
