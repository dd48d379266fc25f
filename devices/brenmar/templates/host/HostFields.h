#pragma once
// Small shared pieces of the templates' host-side units: the three families they serve and
// reading and writing a field of a packed record kept in host byte order.

#include <bit>
#include <cstdint>
#include <cstring>

namespace brm::host {

static_assert(std::endian::native == std::endian::little, "packed records are kept little-endian");

enum class Family { k24x, k1xx, k23x };

inline uint16_t Get16(const uint8_t* record, unsigned offset) {
    uint16_t v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}
inline uint32_t Get32(const uint8_t* record, unsigned offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}
inline uint64_t Get64(const uint8_t* record, unsigned offset) {
    uint64_t v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}
inline void Put16(uint8_t* record, unsigned offset, uint16_t v) { std::memcpy(record + offset, &v, sizeof v); }
inline void Put32(uint8_t* record, unsigned offset, uint32_t v) { std::memcpy(record + offset, &v, sizeof v); }
inline void Put64(uint8_t* record, unsigned offset, uint64_t v) { std::memcpy(record + offset, &v, sizeof v); }

} // namespace brm::host
