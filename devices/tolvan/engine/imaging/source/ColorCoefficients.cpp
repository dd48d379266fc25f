#include "ColorCoefficients.h"

namespace {

constexpr TCoeffTable Forward(double c) {
    TCoeffTable table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<int32_t>(c * 4096 * i);
    return table;
}

constexpr TCoeffTable Inverse(double c) {
    TCoeffTable table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<int32_t>(c * 4096 * (i - 128));
    return table;
}

} // namespace

// Declared extern in the header, so these have external linkage and are built at compile time.
constexpr TCoeffTable CoeffY_R = Forward(0.299);
constexpr TCoeffTable CoeffY_G = Forward(0.587);
constexpr TCoeffTable CoeffY_B = Forward(0.114);
constexpr TCoeffTable CoeffU_R = Forward(-0.1687);
constexpr TCoeffTable CoeffU_G = Forward(-0.3313);
constexpr TCoeffTable CoeffU_B = Forward(0.5);
constexpr TCoeffTable CoeffV_R = Forward(0.5);
constexpr TCoeffTable CoeffV_G = Forward(-0.4187);
constexpr TCoeffTable CoeffV_B = Forward(-0.0813);
constexpr TCoeffTable CoeffB_U = Inverse(1.772);
constexpr TCoeffTable CoeffR_V = Inverse(1.402);
constexpr TCoeffTable CoeffG_V = Inverse(0.71414);
constexpr TCoeffTable CoeffG_U = Inverse(0.34414);

namespace {

constexpr bool Matches(const TCoeffTable& table, tolvan::imaging::TFixedCoefficient fixed, int sign) {
    for (uint32_t i = 0; i < 256; ++i)
        if (table[i] != sign * int32_t(fixed(i)))
            return false;
    return true;
}

static_assert(Matches(CoeffY_R, tolvan::imaging::kYR, 1) && Matches(CoeffY_G, tolvan::imaging::kYG, 1) &&
                  Matches(CoeffY_B, tolvan::imaging::kYB, 1),
              "luminance arithmetic");
static_assert(Matches(CoeffU_R, tolvan::imaging::kUR, -1) && Matches(CoeffU_G, tolvan::imaging::kUG, -1) &&
                  Matches(CoeffV_G, tolvan::imaging::kVG, -1) && Matches(CoeffV_B, tolvan::imaging::kVB, -1),
              "chroma arithmetic");
static_assert(Matches(CoeffU_B, {2048, 0}, 1) && Matches(CoeffV_R, {2048, 0}, 1), "chroma halves");

} // namespace
