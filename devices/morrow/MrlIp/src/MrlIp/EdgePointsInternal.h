#pragma once
// Conversions shared by the size detectors.
#include <cstdint>

namespace Mrl::Ip {

// Truncates toward zero, clamping to the 64-bit range; a non-number gives 0.
long toLong(double v);
// Caller geometry is kept within 32 bits, so that products of two values never overflow.
long clamp32(long v);
// A median window of even length raised by one.
long oddWindow(long w);

} // namespace Mrl::Ip
