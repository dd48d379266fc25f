#pragma once
// Packed metrics of the pixel buffer that the tests use by name.

namespace pixvo::test {
inline constexpr int kBin = 0x10010101;
inline constexpr int kBinBlack = 0x10020101;
inline constexpr int kGrey = 0x10040108;
inline constexpr int kRgb = 0x10400308;
inline constexpr int kBgr = 0x10800308;
inline constexpr int kBgra = 0x14800408;
inline constexpr int kRgbPlanar = 0x20400308;
} // namespace pixvo::test
