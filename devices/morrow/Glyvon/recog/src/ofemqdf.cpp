// Gradient features: the character resampled onto 99 x 99 by area, smoothed by repeated 2 x 2
// means, its Roberts gradient quantised into 32 directions and summed in 11 x 11 zones, reduced to
// 16 directions and sampled onto 6 x 6 with a Gaussian.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GlyvonFeature.h"

namespace {

constexpr int32_t kTagBilevel = 20045, kTagGray = 21063;
constexpr int kSide = 99, kFloatSide = 100, kBlurMax = 200, kMqdfZones = 11, kOut = 6;

struct SubBuffer {
    uint8_t* at;
    uint64_t size;
};

enum Buffer { kScratch, kSample, kMagnitude, kAngle, kFloatImage, kGradientIn, kBlurA, kBlurB, kCodes, kFine,
              kPlanes, kSampled, kByteImage, kBufferCount };

struct MqdfHeader {
    int32_t tag;
    int32_t pad;
    uint64_t total;
    SubBuffer buffers[kBufferCount];
};
static_assert(sizeof(MqdfHeader) == 224);

constexpr uint64_t kSizes[kByteImage] = {268,    9801,   39204,  39204, 40000, 40000,
                                         160000, 160000, 39204,  15488, 7744,  144};
constexpr uint64_t fixedEnd() {
    uint64_t n = sizeof(MqdfHeader);
    for (uint64_t s : kSizes) n += s;
    return n;
}
constexpr uint64_t kFixedEnd = fixedEnd();
static_assert(kFixedEnd == 551281);
constexpr uint64_t kUnpackRow = 280;
constexpr uint64_t kMqdfWorkSize = kFixedEnd + uint64_t(kFeatureMaxSide) * 268 + kUnpackRow;
static_assert(kMqdfWorkSize == 622849);

// Floats and integers in the work area lie at any byte offset.
template <typename T> struct Cells {
    uint8_t* base;
    T get(size_t i) const {
        T v;
        std::memcpy(&v, base + i * sizeof(T), sizeof(T));
        return v;
    }
    void set(size_t i, T v) const { std::memcpy(base + i * sizeof(T), &v, sizeof(T)); }
    void add(size_t i, T v) const { set(i, get(i) + v); }
};

MqdfHeader prepareHeader(uint8_t* work, int32_t tag, uint64_t byteImage) {
    MqdfHeader h{};
    h.tag = tag;
    uint64_t at = sizeof(MqdfHeader);
    for (int b = 0; b < kByteImage; ++b) {
        h.buffers[b] = {work + at, kSizes[b]};
        at += kSizes[b];
    }
    h.buffers[kByteImage] = {byteImage ? work + at : nullptr, byteImage};
    h.total = at + byteImage;
    std::memcpy(work, &h, sizeof h);
    return h;
}

MqdfHeader headerOf(const uint8_t* work) {
    MqdfHeader h;
    std::memcpy(&h, work, sizeof h);
    return h;
}

constexpr float kMqdfGauss[5][5] = {{0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f},
                                {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
                                {0.0169f, 0.1054f, 0.1939f, 0.1054f, 0.0169f},
                                {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
                                {0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f}};

} // namespace

int OFE_featureExtractionMqdfMemorySize() { return int(kMqdfWorkSize); }

int weigtr(const float* plane, int planeColumns, int planeRows, float* out, int outColumns, int outRows,
           const float* kernel, int kernelColumns, int kernelRows, int marginX, int marginY, int stepX, int stepY,
           int* error) {
    if (stepX <= 0 || stepY <= 0 || outColumns != (planeColumns - marginX) / stepX + 1 ||
        outRows != (planeRows - marginY) / stepY + 1) {
        if (error) *error = 30000;
        return 0;
    }
    const int halfX = kernelColumns / 2, halfY = kernelRows / 2;
    for (int i = 0; i < outRows; ++i)
        for (int j = 0; j < outColumns; ++j) {
            const int cy = stepY * i, cx = stepX * j;
            float sum = 0.0f;
            for (int kx = 0; kx < kernelColumns; ++kx)
                for (int ky = 0; ky < kernelRows; ++ky) {
                    const int py = cy + ky - halfY, px = cx + kx - halfX;
                    if (py < 0 || py >= planeRows || px < 0 || px >= planeColumns) continue;
                    sum += kernel[ky * kernelColumns + kx] * plane[py * planeColumns + px];
                }
            out[i * outColumns + j] = sum;
        }
    return 0;
}

int mqdf_direction(float angle) {
    // The nearest multiple of pi/16 to the angle minus pi/4, bins (lower, upper].
    const double t = double(angle) - M_PI / 4;
    int phi = int(std::floor(t / (M_PI / 16) + 0.5));
    while (t > (2 * phi + 1) * (M_PI / 32)) ++phi;
    while (t <= (2 * phi - 1) * (M_PI / 32)) --phi;
    phi = ((phi % 32) + 32) % 32;
    return phi % 2 == 0 ? phi / 2 : 16 + (phi - 1) / 2;
}

int MakeFvec(const uint8_t* image, int pitch, int height, int width, float* out, uint8_t* work) {
    const MqdfHeader h = headerOf(work);
    uint8_t* sample = h.buffers[kSample].at;
    std::memset(sample, 0, kSide * kSide);
    if (width > 0 && pitch == ((width + 3) & ~3)) AreaResample99(image, pitch, height, width, sample);
    int total = 0;
    for (int i = 0; i < kSide * kSide; ++i) total += sample[i];
    if (total < 11) return 0;

    // 40 passes of 2 x 2 means over a zero border, 100 x 100 to 140 x 140.
    const Cells<float> floatImage{h.buffers[kFloatImage].at};
    for (int r = 0; r < kFloatSide; ++r)
        for (int c = 0; c < kFloatSide; ++c)
            floatImage.set(size_t(r * kFloatSide + c), r < kSide && c < kSide ? float(sample[r * kSide + c]) : 0.0f);
    Cells<float> from = floatImage, to{h.buffers[kBlurA].at};
    for (int k = kFloatSide; k < kFloatSide + 40; ++k) {
        auto at = [&](int r, int c) {  // the bordered k x k image
            return r < 1 || c < 1 || r > k || c > k ? 0.0f : from.get(size_t((r - 1) * k + (c - 1)));
        };
        const int n = k + 1;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                to.set(size_t(r * n + c), (at(r, c) + at(r, c + 1) + at(r + 1, c) + at(r + 1, c + 1)) / 4.0f);
        from = to;
        to.base = to.base == h.buffers[kBlurA].at ? h.buffers[kBlurB].at : h.buffers[kBlurA].at;
    }
    static_assert((kFloatSide + 40) * (kFloatSide + 40) <= kBlurMax * kBlurMax);
    const Cells<float> g{h.buffers[kGradientIn].at};
    const int blurred = kFloatSide + 40;
    for (int r = 0; r < kFloatSide; ++r)
        for (int c = 0; c < kFloatSide; ++c) {
            const bool inside = r >= 1 && r <= 98 && c >= 1 && c <= 98;
            g.set(size_t(r * kFloatSide + c), inside ? from.get(size_t((r + 20) * blurred + (c + 20))) : 0.0f);
        }

    // Roberts gradient, 32 direction codes, zone sums.
    const Cells<float> magnitude{h.buffers[kMagnitude].at}, angle{h.buffers[kAngle].at};
    const Cells<int32_t> codes{h.buffers[kCodes].at};
    const Cells<float> fine{h.buffers[kFine].at};
    std::memset(h.buffers[kFine].at, 0, kSizes[kFine]);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            const float gx = g.get(size_t((r + 1) * kFloatSide + c + 1)) - g.get(size_t(r * kFloatSide + c));
            const float gy = g.get(size_t(r * kFloatSide + c + 1)) - g.get(size_t((r + 1) * kFloatSide + c));
            const float m = std::sqrt(gx * gx + gy * gy);
            const float a = (gx == 0.0f && gy == 0.0f ? 0.0f : float(std::atan2(double(gy), double(gx)))) +
                            float(M_PI / 2);
            const size_t i = size_t(r * kSide + c);
            magnitude.set(i, m);
            angle.set(i, a);
            const int code = mqdf_direction(a);
            codes.set(i, code);
            const int zr = std::min(10, int(float(r) / 8.909091f)), zc = std::min(10, int(float(c) / 8.909091f));
            fine.add(size_t((code * kMqdfZones + zr) * kMqdfZones + zc), m);
        }

    // 1-4-6-4-1 along the direction circle, then the Gaussian onto 6 x 6.
    const Cells<float> planes{h.buffers[kPlanes].at};
    for (int k = 0; k < 16; ++k)
        for (int z = 0; z < kMqdfZones * kMqdfZones; ++z) {
            auto main = [&](int d) {
                return fine.get(size_t(((d + 16) % 16) * kMqdfZones * kMqdfZones + z));
            };
            auto inter = [&](int d) {
                return fine.get(size_t((16 + (d + 16) % 16) * kMqdfZones * kMqdfZones + z));
            };
            planes.set(size_t(k * kMqdfZones * kMqdfZones + z),
                       4.0f * (inter(k) + inter(k - 1)) + 6.0f * main(k) + main(k + 1) + main(k - 1));
        }
    float plane[kMqdfZones * kMqdfZones], sampled[kOut * kOut];
    for (int k = 0; k < 16; ++k) {
        for (int z = 0; z < kMqdfZones * kMqdfZones; ++z)
            plane[z] = planes.get(size_t(k * kMqdfZones * kMqdfZones + z));
        int error = 0;
        weigtr(plane, kMqdfZones, kMqdfZones, sampled, kOut, kOut, &kMqdfGauss[0][0], 5, 5, 0, 0, 2, 2,
               &error);
        if (error) break;
        std::memcpy(h.buffers[kSampled].at, sampled, sizeof sampled);
        for (int i = 0; i < kOut * kOut; ++i) out[k * kOut * kOut + i] = std::sqrt(std::fabs(sampled[i]));
    }
    return 0;
}

int OFE_featureExtractionMqdfGray(uint8_t* image, int pitch, int height, int, int width, float* out, void* work) {
    if (!work || pitch <= 0 || height <= 0) return -1;
    auto* w = static_cast<uint8_t*>(work);
    if (headerOf(w).tag != kTagBilevel) {
        std::memset(w, 0, kFixedEnd);
        prepareHeader(w, kTagGray, 0);
    }
    for (int i = 0, j = height - 1; i < j; ++i, --j)
        std::swap_ranges(image + size_t(i) * size_t(pitch), image + size_t(i + 1) * size_t(pitch),
                         image + size_t(j) * size_t(pitch));
    std::fill(out, out + 576, 0.0f);
    return MakeFvec(image, pitch, height, width, out, w) == 0 ? 0 : -1;
}

int OFE_featureExtractionMqdf(const uint8_t* top, int row_bytes, int height, int x, int width, int16_t* out,
                              void* work) {
    if (!work || !top || !out) return -1;
    if (width <= 0 || height <= 0 || width > kFeatureMaxSide || height > kFeatureMaxSide) return -1;
    auto* w = static_cast<uint8_t*>(work);
    const int pitch = (width + 3) & ~3;
    const uint64_t bytes = uint64_t(pitch) * uint64_t(height);
    std::memset(w, 0, kFixedEnd + bytes + kUnpackRow);
    const MqdfHeader h = prepareHeader(w, kTagBilevel, bytes);
    uint8_t* image = h.buffers[kByteImage].at;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = top + size_t(y) * size_t(row_bytes) + size_t(x / 8);
        for (int i = 0; i < width; ++i) {
            const int b = x % 8 + i;
            image[size_t(y) * size_t(pitch) + size_t(i)] = (row[b >> 3] >> (7 - (b & 7))) & 1;
        }
    }
    float features[576];
    OFE_featureExtractionMqdfGray(image, pitch, height, 0, width, features, w);
    std::memcpy(out, features, sizeof features);
    return 0;
}
