// The standard library's uniform and normal draws over a 32-bit engine (std::mt19937), value for
// value, without the long double logarithm its canonical step works out on every draw where the
// compiler does not fold it (about a fifth of a generator's time in the sanitizer trees).
#pragma once

#include <cmath>
#include <cstdint>

namespace gendraws {

// Two engine draws as one 64-bit number, rounded once to 53 bits, over 2^64 (both parts convert
// exactly; only their sum rounds); below 1.
template <class Engine>
double Canonical(Engine& engine) {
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
    double operator()(Engine& engine) {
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
    double operator()(Engine& engine) {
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
