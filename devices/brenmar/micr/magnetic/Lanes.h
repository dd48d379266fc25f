#pragma once
// Small vectors for the sample loops, in the compiler's vector types so that each lane's arithmetic is
// that of the scalar code it replaces.
#include <cstdint>
#include <cstring>

namespace brm::micr {

using Pair = double __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Floats = float __attribute__((vector_size(16)));
using Shorts = uint16_t __attribute__((vector_size(8)));

template <typename Vector, typename T> inline Vector Load(const T* at) {
    Vector v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename Vector, typename T> inline void Store(T* at, const Vector& v) { std::memcpy(at, &v, sizeof v); }

template <typename Vector, typename T> inline Vector Splat(T value) {
    Vector v;
    for (unsigned i = 0; i < sizeof v / sizeof v[0]; ++i)
        v[i] = value;
    return v;
}

#if defined(__x86_64__) || defined(__i386__)
#define BRM_WIDE_LANES 1
// Whether the processor has 256-bit lanes (code for them is compiled for that target alone).
inline bool WideLanes() {
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
}
#endif

} // namespace brm::micr
