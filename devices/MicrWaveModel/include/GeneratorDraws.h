// The standard library's uniform and normal draws over a 32-bit engine (std::mt19937), value for
// value, without the long double logarithm its canonical step works out on every draw where the
// compiler does not fold it (about a fifth of a generator's time in the sanitizer trees), and the
// engine itself draw for draw.
// Always inlined: a generator compiled optimised and uninstrumented in the sanitizer trees would
// otherwise call whichever out-of-line copy the link keeps, often an unoptimised, instrumented one
// from a test program's own sources.
#pragma once

#include <cmath>
#include <cstdint>

#define GENDRAWS_HOT inline __attribute__((always_inline))

namespace gendraws {

// The 32-bit Mersenne Twister of the standard (std::mt19937, C++ [rand.predef]: n 624, m 397, matrix
// 0x9908B0DF, tempering 11 / 7 0x9D2C5680 / 15 0xEFC60000 / 18, seeding multiplier 1812433253),
// draw for draw, refilled and tempered a block at a time.
class Twister {
public:
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    explicit Twister(uint32_t seed = 5489u) {
        m_state[0] = seed;
        for (uint32_t i = 1; i < kN; ++i)
            m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + i;
    }
    GENDRAWS_HOT uint32_t operator()() {
        if (m_next == kN)
            Refill();
        return m_out[m_next++];
    }

private:
    static constexpr uint32_t kN = 624, kM = 397;
    GENDRAWS_HOT static uint32_t Mix(uint32_t upper, uint32_t lower, uint32_t far) {
        const uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908B0DFu);
    }
    GENDRAWS_HOT void Refill() {
        uint32_t* s = m_state;
        for (uint32_t i = 0; i < kN - kM; ++i)
            s[i] = Mix(s[i], s[i + 1], s[i + kM]);
        for (uint32_t i = kN - kM; i < kN - 1; ++i)
            s[i] = Mix(s[i], s[i + 1], s[i + kM - kN]);
        s[kN - 1] = Mix(s[kN - 1], s[0], s[kM - 1]);
        for (uint32_t i = 0; i < kN; ++i) {
            uint32_t y = s[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9D2C5680u;
            y ^= (y << 15) & 0xEFC60000u;
            m_out[i] = y ^ (y >> 18);
        }
        m_next = 0;
    }
    uint32_t m_state[kN];
    uint32_t m_out[kN];
    uint32_t m_next = kN;
};

// Two engine draws as one 64-bit number, rounded once to 53 bits, over 2^64 (both parts convert
// exactly; only their sum rounds); below 1.
template <class Engine>
GENDRAWS_HOT double Canonical(Engine& engine) {
    static_assert(Engine::min() == 0 && Engine::max() == 0xFFFFFFFFu, "a 32-bit engine");
    const double low = double(engine()), high = double(engine());
    const double v = (low + high * 0x1p32) * 0x1p-64;
    return v >= 1 ? std::nextafter(1.0, 0.0) : v;
}

// Uniform on [a, b), as std::uniform_real_distribution<double>.
class Uniform {
public:
    Uniform(double a, double b) : m_a(a), m_b(b) {}
    template <class Engine>
    GENDRAWS_HOT double operator()(Engine& engine) {
        return Canonical(engine) * (m_b - m_a) + m_a;
    }

private:
    double m_a, m_b;
};

// Normal by the polar method, keeping the second value of a pair for the next call, as
// std::normal_distribution<double>.
class Normal {
public:
    Normal(double mean, double stddev) : m_mean(mean), m_stddev(stddev) {}
    template <class Engine>
    GENDRAWS_HOT double operator()(Engine& engine) {
        double value;
        if (m_saved) {
            m_saved = false;
            value = m_savedValue;
        } else {
            double x, y, r2;
            do {
                x = 2.0 * Canonical(engine) - 1.0;
                y = 2.0 * Canonical(engine) - 1.0;
                r2 = x * x + y * y;
            } while (r2 > 1.0 || r2 == 0.0);
            const double mult = std::sqrt(-2 * std::log(r2) / r2);
            m_savedValue = x * mult;
            m_saved = true;
            value = y * mult;
        }
        return value * m_stddev + m_mean;
    }

private:
    double m_mean, m_stddev;
    bool m_saved = false;
    double m_savedValue = 0;
};

} // namespace gendraws
