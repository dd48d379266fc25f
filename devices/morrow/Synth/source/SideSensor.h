// The optics' spread and the sensor's noise over a side's light levels, and the truth's extent from
// its corners, shared by the side generators of this folder.
#pragma once

#include "GeneratorDraws.h"
#include "MrlSynth/ScannedSide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace mrlsynth::sensor {

constexpr double kPi = 3.14159265358979323846;

inline std::vector<double> gaussianKernel(double sigma) {
    const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> k(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
        k[static_cast<size_t>(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
        sum += k[static_cast<size_t>(i + r)];
    }
    for (double& v : k)
        v /= sum;
    return k;
}

// A separable Gaussian blur, edges extended.
inline void blur(std::vector<float>& img, long w, long h, double sigma) {
    if (sigma <= 0)
        return;
    const std::vector<double> k = gaussianKernel(sigma);
    const long r = static_cast<long>(k.size() / 2);
    std::vector<float> tmp(img.size());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            double s = 0;
            for (long i = -r; i <= r; ++i)
                s += k[static_cast<size_t>(i + r)] * img[static_cast<size_t>(y * w + std::clamp(x + i, 0L, w - 1))];
            tmp[static_cast<size_t>(y * w + x)] = static_cast<float>(s);
        }
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            double s = 0;
            for (long i = -r; i <= r; ++i)
                s += k[static_cast<size_t>(i + r)] * tmp[static_cast<size_t>(std::clamp(y + i, 0L, h - 1) * w + x)];
            img[static_cast<size_t>(y * w + x)] = static_cast<float>(s);
        }
}

// Normal deviates by Box-Muller over the engine's raw output, the same on every library.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_rng(seed) {}
    double normal() {
        if (m_have) {
            m_have = false;
            return m_next;
        }
        double u1 = (static_cast<double>(m_rng()) + 1) / 4294967297.0;
        double u2 = static_cast<double>(m_rng()) / 4294967296.0;
        const double r = std::sqrt(-2 * std::log(u1));
        m_next = r * std::sin(2 * kPi * u2);
        m_have = true;
        return r * std::cos(2 * kPi * u2);
    }

private:
    gendraws::Twister m_rng;
    bool m_have = false;
    double m_next = 0;
};

// Spreads the light levels (side.width × side.height, 255 at the white reference) by the optics'
// MTF, adds the sensor's shot and read noise and writes the side's pixels, sync and all; the side's
// size, bits and plane order are set.
inline void expose(std::vector<float>& level, const ScanOptics& o, uint32_t seed, ScannedSide& side) {
    const long w = side.width, h = side.height;
    // Dirt on the glass: round dark specks, drawn from their own stream so that the noise stays.
    if (o.dirtPerCm2 > 0 && side.xdpi > 0 && side.ydpi > 0) {
        const double px = 25.4 / side.xdpi, py = 25.4 / side.ydpi;
        const long specks = std::lround(o.dirtPerCm2 * (w * px) * (h * py) / 100);
        gendraws::Twister rng(seed ^ 0x5eed0d1du);
        const auto uniform = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
        for (long n = 0; n < specks; ++n) {
            const double cx = uniform() * w * px, cy = uniform() * h * py, r = (0.1 + 0.2 * uniform()) / 2;
            const long x0 = std::max(0L, long((cx - r) / px)), x1 = std::min(w - 1, long((cx + r) / px));
            const long y0 = std::max(0L, long((cy - r) / py)), y1 = std::min(h - 1, long((cy + r) / py));
            for (long y = y0; y <= y1; ++y)
                for (long x = x0; x <= x1; ++x) {
                    // The share of the pixel the speck covers, on 4 × 4 samples.
                    int in = 0;
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i)
                            in +=
                                std::hypot((x + (i + 0.5) / 4) * px - cx, (y + (j + 0.5) / 4) * py - cy) < r;
                    float& v = level[static_cast<size_t>(y * w + x)];
                    v = static_cast<float>(v * (1 - in / 16.0) + 255 * 0.1 / o.whiteReference * in / 16.0);
                }
        }
    }
    // A Gaussian spread whose transfer at half the sampling rate is the optics' MTF there.
    const double mtf = std::clamp(o.mtfAtNyquist, 1e-6, 0.999999);
    blur(level, w, h, std::sqrt(-std::log(mtf) / (2 * kPi * kPi * 0.25)));

    const int planes = side.bits == 24 ? 3 : 1;
    side.sync = w * planes;
    side.pixels.resize(static_cast<size_t>(side.sync * h));
    Noise noise(seed);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            for (int c = 0; c < planes; ++c) {
                const double v = level[static_cast<size_t>(y * w + x)];
                const double sd = std::sqrt(std::max(0.0, v) / o.electronsPerLevel + o.readNoiseLevels * o.readNoiseLevels);
                const double q = std::clamp(std::round(v + sd * noise.normal()), 0.0, 255.0);
                const long at = side.planeOrder ? y * side.sync + c * w + x : y * side.sync + x * planes + c;
                side.pixels[static_cast<size_t>(at)] = static_cast<unsigned char>(q);
            }
}

// The skew and bounding rectangle of a truth from its corners (top-left, top-right, bottom-right,
// bottom-left).
inline void boundCorners(SideTruth& t) {
    const auto& c = t.corners;
    t.skewDeg = std::atan2(c[1][1] - c[0][1], c[1][0] - c[0][0]) * 180 / kPi;
    t.left = std::min({c[0][0], c[1][0], c[2][0], c[3][0]});
    t.right = std::max({c[0][0], c[1][0], c[2][0], c[3][0]});
    t.top = std::min({c[0][1], c[1][1], c[2][1], c[3][1]});
    t.bottom = std::max({c[0][1], c[1][1], c[2][1], c[3][1]});
}

} // namespace mrlsynth::sensor
