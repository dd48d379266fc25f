#pragma once
// The JFIF colour conversions in 12-bit fixed point, shared by the JPEG encoders, the colour
// drop-out of the bitonal compression and the native-scan extractions. Entry i of a forward table is
// trunc(c x 4096 x i); entry i of an inverse table is trunc(c x 4096 x (i - 128)).

#include <array>
#include <cstdint>

using TCoeffTable = std::array<int32_t, 256>;

extern const TCoeffTable CoeffY_R;
extern const TCoeffTable CoeffY_G;
extern const TCoeffTable CoeffY_B;
extern const TCoeffTable CoeffU_R;
extern const TCoeffTable CoeffU_G;
extern const TCoeffTable CoeffU_B;
extern const TCoeffTable CoeffV_R;
extern const TCoeffTable CoeffV_G;
extern const TCoeffTable CoeffV_B;
extern const TCoeffTable CoeffB_U;
extern const TCoeffTable CoeffR_V;
extern const TCoeffTable CoeffG_V;
extern const TCoeffTable CoeffG_U;

namespace tolvan::imaging {

// The forward tables as integer arithmetic for loops the compiler vectorises: a table entry
// trunc(c x 4096 x i) is the whole part a x i plus (i x m) >> 24 (checked against every entry).
struct TFixedCoefficient {
    uint32_t whole;
    uint32_t fraction;
    constexpr uint32_t operator()(uint32_t i) const { return whole * i + ((i * fraction) >> 24); }
};
constexpr TFixedCoefficient kYR{1224, 11811161}, kYG{2404, 5905581}, kYB{466, 15837692};
constexpr TFixedCoefficient kUR{690, 16696683}, kUG{1357, 80528}, kVG{1714, 16696683}, kVB{333, 80528};

// Luminance of a pixel, low 8 bits kept.
inline int Luma(int r, int g, int b) {
    return ((CoeffY_R[r] + CoeffY_G[g] + CoeffY_B[b]) >> 12) & 0xFF;
}
inline int ChromaU(int r, int g, int b) {
    return ((CoeffU_R[r] + CoeffU_G[g] + CoeffU_B[b]) >> 12) + 128;
}
inline int ChromaV(int r, int g, int b) {
    return ((CoeffV_R[r] + CoeffV_G[g] + CoeffV_B[b]) >> 12) + 128;
}
// The same three through the arithmetic form.
constexpr int FixedLuma(uint32_t r, uint32_t g, uint32_t b) {
    return int((kYR(r) + kYG(g) + kYB(b)) >> 12);
}
constexpr int FixedChromaU(uint32_t r, uint32_t g, uint32_t b) {
    return ((int(b * 2048) - int(kUR(r)) - int(kUG(g))) >> 12) + 128;
}
constexpr int FixedChromaV(uint32_t r, uint32_t g, uint32_t b) {
    return ((int(r * 2048) - int(kVG(g)) - int(kVB(b))) >> 12) + 128;
}

} // namespace tolvan::imaging
