#pragma once
// Test-only reach into the first-generation template: the host-side steps that would otherwise run
// only on data a transfer brings.

#include "Lq200.h"
#include "Lq205.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace brm::first {

struct TemplateAccess {
    static char*& Codeline(ScannerDeviceTemplate& t) { return t.codeline_; }
    static void SetStatusWord(ScannerDeviceTemplate& t, unsigned word, uint16_t value) {
        std::memcpy(&t.records.status[2 * word], &value, 2);
    }
    static void StatusFlags(const ScannerDeviceTemplate& t, unsigned* status, unsigned* errors) {
        t.StatusFlags(status, errors);
    }
    // The crop and held-back notifications after an all-sides read.
    static void CropAndNotify(ScannerDeviceTemplate& t, bool front, bool rear) { t.CropAndNotify(front, rear); }
    // The vector of `id` and what UpdateDescriptor would hand the command set.
    static std::vector<uint8_t> Vector(ScannerDeviceTemplate& t, int id) {
        std::vector<uint8_t> vec(kSendCapacity, 0);
        const int length = t.DescriptorVector(id, vec.data());
        if (length < 0)
            return {};
        vec.resize(size_t(length));
        return vec;
    }
};

} // namespace brm::first

namespace brmtest {

inline uint16_t Word16(const uint8_t* record, unsigned offset) {
    uint16_t v;
    std::memcpy(&v, record + offset, 2);
    return v;
}
inline uint32_t Word32(const uint8_t* record, unsigned offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}
inline void SetWord16(uint8_t* record, unsigned offset, uint16_t v) { std::memcpy(record + offset, &v, 2); }
inline void SetWord32(uint8_t* record, unsigned offset, uint32_t v) { std::memcpy(record + offset, &v, 4); }

// A vector as the scanner sends it: id, 0, the payload length and the payload.
inline std::vector<uint8_t> Received(int id, const std::vector<uint8_t>& payload, int length = -1) {
    const unsigned n = length < 0 ? unsigned(payload.size()) : unsigned(length);
    std::vector<uint8_t> v{uint8_t(id), 0, uint8_t(n >> 8), uint8_t(n)};
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

} // namespace brmtest
