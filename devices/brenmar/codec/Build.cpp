// Drawing a run list into a packed bitonal line.
#include "Bitonal.h"

namespace {
// The first n bits of a byte.
constexpr uint8_t OrMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
} // namespace

int brm::build(uint8_t* line, const int32_t* runs, int width) {
    for (int k = 0;; k += 2) {
        const int s = runs[k];
        if (s >= width || s < 0)
            return s;
        int e = runs[k + 1];
        if (e > width)
            e = width;
        if (e <= s)
            continue;
        int first = s >> 3;
        const int last = (e - 1) >> 3;
        const uint8_t head = static_cast<uint8_t>(~OrMask[s & 7]);
        const uint8_t tail = OrMask[((e - 1) & 7) + 1];
        if (first == last) {
            line[first] |= head & tail;
            continue;
        }
        line[first++] |= head;
        for (; first < last; ++first)
            line[first] = 0xFF;
        line[last] |= tail;
    }
}
