// The dark-pixel test of a colour image and the integer square root that the image processing uses.
#include "Cmc7Reader.h"
#include "ImageFiles.h"

#include <cstdint>

extern "C" {

int ColorCheckPoint(int x, int y, int width, const unsigned char* pixels) {
    if (pixels == nullptr || x < 0 || y < 0 || width <= 0 || x >= width)
        return 0;
    const size_t at = 3 * (size_t(x) + size_t(y) * size_t(width));
    const int grey = RedToGray[pixels[at]] + GreenToGray[pixels[at + 1]] + BlueToGray[pixels[at + 2]];
    return GrayOn[grey & 0xFF];
}

// The largest r with r * r <= n; 0 for n <= 0, and INT32_MAX from 2^62 on, where the root no longer
// fits. The bound and the bisection run in 128 bits so that no square overflows.
int32_t intsqrt(int64_t n) {
    if (n <= 0)
        return 0;
    if (n >= (int64_t(1) << 62))
        return INT32_MAX;
    using u128 = unsigned __int128;
    const u128 value = u128(n);
    u128 bound = 1;
    for (int k = 0; k < 64 && bound * bound <= value; ++k)
        bound *= 2;
    u128 low = 0, high = bound;
    for (int k = 0; k < 64 && high - low > 1; ++k) {
        const u128 middle = (low + high) / 2;
        if (middle * middle <= value)
            low = middle;
        else
            high = middle;
    }
    return int32_t(low);
}

} // extern "C"
