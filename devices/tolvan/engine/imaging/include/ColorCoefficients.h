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

} // namespace tolvan::imaging
