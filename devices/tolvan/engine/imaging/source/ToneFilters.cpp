#include "ToneFilters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using tolvan::imaging::SetLastError;

namespace {

bool ToneHasPixels(const TImageContainer* view) {
    if (view->width < 1 || view->height < 1) {
        SetLastError("Invalid image size");
        return false;
    }
    return true;
}

unsigned char Clamp(double v) {
    return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255));
}

// Saturation factors beyond +-32768 (in 1/256 steps: +-2^23) would overflow the channel arithmetic.
constexpr int kSaturationLimit = 32768 * 256;

// The recursive step s * a + p stays finite for samples up to 255 (with room for rounding).
constexpr float kStrengthLimit = std::numeric_limits<float>::max() / 128;

template <class T>
T* ToneBlock(long long count) {
    const long long bytes = count * static_cast<long long>(sizeof(T));
    return count > 0 && bytes <= INT_MAX ? static_cast<T*>(cmnMalloc(int(bytes))) : nullptr;
}

} // namespace

bool ApplyColorMap(TImageContainer* view, const unsigned char* map) {
    const long long bytes = static_cast<long long>(view->stride) * view->height;
    for (long long i = 0; i < bytes; ++i)
        view->data[i] = map[view->data[i]];
    return true;
}

bool AdjustSaturation(TImageContainer* view, int factor) {
    if (view->bytesPerPixel < 3) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (factor < -kSaturationLimit || factor > kSaturationLimit) {
        SetLastError("Invalid saturation value");
        return false;
    }
    for (int y = 0; y < view->height; ++y) {
        unsigned char* p = view->data + static_cast<long long>(y) * view->stride;
        for (int x = 0; x < view->width; ++x, p += view->bytesPerPixel) {
            const int grey = (p[0] + 2 * p[1] + p[2]) / 4;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(std::clamp(grey + (p[c] - grey) * factor / 256, 0, 255));
        }
    }
    return true;
}

int AdjustSaturation(tagBITMAPINFO* dib, float factor) {
    if (!(std::fabs(factor) <= float(kSaturationLimit / 256))) {
        SetLastError("Invalid saturation value");
        return -1;
    }
    TImageContainer view{};
    if (!BitmapInfoToImageContainer(dib, &view))
        return -1;
    return AdjustSaturation(&view, static_cast<int>(256 * factor)) ? 0 : -1;
}

int AdjustGamma(tagBITMAPINFO* dib, float gamma) {
    if (!(gamma > 0) || !std::isfinite(gamma)) {
        SetLastError("Invalid gamma value");
        return -1;
    }
    TImageContainer view{};
    if (!BitmapInfoToImageContainer(dib, &view))
        return -1;
    unsigned char map[256];
    map[0] = 0;
    for (int i = 1; i < 256; ++i)
        map[i] = static_cast<unsigned char>(
            std::min(std::floor(std::pow(float(i) / 255.0f, 1.0f / gamma) * 255.0f + 0.5f), 255.0f));
    return ApplyColorMap(&view, map) ? 0 : -1;
}

int AdjustBrightnessContrast(tagBITMAPINFO* dib, float brightness, float contrast) {
    if (!(brightness >= -1 && brightness <= 1)) {
        SetLastError("Invalid brightness value");
        return -1;
    }
    if (!(contrast >= -1) || !std::isfinite(contrast)) {
        SetLastError("Invalid contrast value");
        return -1;
    }
    TImageContainer view{};
    if (!BitmapInfoToImageContainer(dib, &view))
        return -1;
    const double b = 255.0 * brightness + 0.5;
    const double c = 1.0 + contrast;
    unsigned char map[256];
    for (int i = 0; i < 256; ++i) {
        double v;
        if (c <= 1)
            v = (i - 127.5) * c + b + 127.5;
        else if (i < 128)
            v = 127.5 * std::pow(i / 127.5, c) + b;
        else
            v = 255 - 127 * std::pow(2 * (1 - i / 255.0), c) + b;
        map[i] = Clamp(v);
    }
    return ApplyColorMap(&view, map) ? 0 : -1;
}

unsigned int ComputeHistogram(const TImageContainer* view, unsigned int* histogram) {
    std::fill(histogram, histogram + 256, 0u);
    const long long rowBytes = static_cast<long long>(view->width) * view->bytesPerPixel;
    for (int y = 0; y < view->height; ++y) {
        const unsigned char* row = view->data + static_cast<long long>(y) * view->stride;
        for (long long i = 0; i < rowBytes; ++i)
            ++histogram[row[i]];
    }
    return view->width > 0 && view->height > 0 ? static_cast<unsigned int>(rowBytes * view->height) : 0u;
}

void GetHistogramStretchLimits(const unsigned int* histogram, unsigned int lowCount, unsigned int highCount,
                               int* low, int* high) {
    int level = 0;
    unsigned long long sum = 0;
    while (level < 255 && sum < lowCount)
        sum += histogram[level++];
    *low = level;
    level = 255;
    sum = 0;
    while (level > 0 && sum < highCount)
        sum += histogram[level--];
    *high = level;
}

int GetHistogramMean(const unsigned int* histogram) {
    unsigned long long weighted = 0, count = 0;
    for (int i = 0; i < 256; ++i) {
        weighted += static_cast<unsigned long long>(i) * histogram[i];
        count += histogram[i];
    }
    if (count == 0)
        return 0;
    return static_cast<int>(std::floor(float(weighted) / float(count) + 0.5f));
}

void CreateStretchColorMap(int low, int high, unsigned char* map) {
    for (int i = 0; i < 256; ++i) {
        if (i >= high)
            map[i] = 255;
        else if (i <= low)
            map[i] = 0;
        else
            map[i] = static_cast<unsigned char>((i - low) * 255 / (high - low));
    }
}

int HighlightHistogramStretch(tagBITMAPINFO* dib, float backgroundFraction, float strength) {
    if (!std::isfinite(backgroundFraction)) {
        SetLastError("Invalid background fraction value");
        return -1;
    }
    TImageContainer view{};
    if (!BitmapInfoToImageContainer(dib, &view))
        return -1;
    unsigned int histogram[256];
    const unsigned int count = ComputeHistogram(&view, histogram);
    const unsigned int clip = count / 10000;
    int low = 0, high = 255;
    unsigned char map[256];
    GetHistogramStretchLimits(histogram, clip, clip, &low, &high);
    CreateStretchColorMap(low, high, map);
    ApplyColorMap(&view, map);
    const bool smoothed = strength < 0 ? GaussSmoothFilter5(&view, &view) : IIRSmoothFilter(&view, &view, strength);
    if (!smoothed)
        return -1;
    ComputeHistogram(&view, histogram);
    const double background = std::floor(double(backgroundFraction) * count + 0.5);
    const unsigned int backgroundCount =
        background <= 0 ? 0u : background >= double(UINT_MAX) ? UINT_MAX : static_cast<unsigned int>(background);
    GetHistogramStretchLimits(histogram, backgroundCount, clip, &low, &high);
    if (backgroundFraction < 0)
        low = GetHistogramMean(histogram);
    CreateStretchColorMap(low, high, map);
    ApplyColorMap(&view, map);
    return 0;
}

namespace {

bool SameShape(const TImageContainer* source, const TImageContainer* target) {
    if (source->bytesPerPixel != target->bytesPerPixel) {
        SetLastError("Pixel formats differ");
        return false;
    }
    if (source->width != target->width || source->height != target->height) {
        SetLastError("Image sizes differ");
        return false;
    }
    return ToneHasPixels(source);
}

} // namespace

bool IIRSmoothFilter(const TImageContainer* source, TImageContainer* target, float strength) {
    if (!(strength > 0 && strength <= kStrengthLimit)) {
        SetLastError("fStrength must be >0");
        return false;
    }
    if (!SameShape(source, target))
        return false;
    const int width = source->width, height = source->height, bpp = source->bytesPerPixel;
    auto* buffer = ToneBlock<float>(static_cast<long long>(width) * height);
    auto* column = ToneBlock<float>(width);
    if (buffer == nullptr || column == nullptr) {
        cmnFree(buffer);
        cmnFree(column);
        return false;
    }
    const float a = strength / 4, k = 1 / (1 + a);
    for (int channel = 0; channel < bpp; ++channel) {
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = source->data + static_cast<long long>(y) * source->stride + channel;
            float* out = buffer + static_cast<long long>(y) * width;
            float s = row[0];
            for (int x = 0; x < width; ++x) {
                s = (s * a + row[static_cast<long long>(x) * bpp]) * k;
                out[x] = s;
            }
            for (int x = width - 1; x >= 0; --x) {
                s = (s * a + out[x]) * k;
                out[x] = s;
            }
        }
        // Every column at once: each keeps its own running value.
        std::memcpy(column, buffer, size_t(width) * sizeof(float));
        for (int y = 0; y < height; ++y) {
            float* row = buffer + static_cast<long long>(y) * width;
            for (int x = 0; x < width; ++x) {
                column[x] = (column[x] * a + row[x]) * k;
                row[x] = column[x];
            }
        }
        for (int y = height - 1; y >= 0; --y) {
            const float* row = buffer + static_cast<long long>(y) * width;
            unsigned char* out = target->data + static_cast<long long>(y) * target->stride + channel;
            for (int x = 0; x < width; ++x) {
                column[x] = (column[x] * a + row[x]) * k;
                out[static_cast<long long>(x) * bpp] = Clamp(std::floor(column[x] + 0.5f));
            }
        }
    }
    cmnFree(buffer);
    cmnFree(column);
    return true;
}

bool GaussSmoothFilter5(const TImageContainer* source, TImageContainer* target) {
    if (!SameShape(source, target))
        return false;
    const int width = source->width, height = source->height, bpp = source->bytesPerPixel;
    const long long stride = source->stride, targetStride = target->stride;
    // Both passes take whole rows: a row distance must hold the row's pixels.
    const long long rowBytes = static_cast<long long>(width) * bpp;
    if (bpp < 1 || stride < rowBytes || targetStride < rowBytes) {
        SetLastError("Image sizes differ");
        return false;
    }
    auto* buffer = ToneBlock<unsigned char>(stride * height);
    if (buffer == nullptr)
        return false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = source->data + y * stride;
        unsigned char* out = buffer + y * stride;
        if (y < 2 || y >= height - 2) {
            std::memcpy(out, s, size_t(stride));
            continue;
        }
        for (long long i = 0; i < stride; ++i)
            out[i] = static_cast<unsigned char>(
                (4 * s[i - 2 * stride] + 15 * s[i - stride] + 26 * s[i] + 15 * s[i + stride] + 4 * s[i + 2 * stride] + 32) >> 6);
    }
    // Each row is taken as the target's row distance long. A neighbour past the working row (a target
    // row longer than the source's, or a row of fewer than five pixels) reads the row's last byte of
    // its channel.
    const long long readable = std::min(stride, targetStride);
    const long long p = bpp;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = buffer + y * stride;
        auto at = [&](long long i) {
            if (i >= readable)
                i -= p * ((i - readable) / p + 1);
            return int(row[i]);
        };
        unsigned char* out = target->data + y * targetStride;
        for (long long i = 0; i < targetStride; ++i) {
            int v;
            if (i < 2 * p)
                v = 4 * at(i + 2 * p) + 15 * at(i + p) + 26 * at(i) + 15 * at(i + p) + 4 * at(i + 2 * p);
            else if (i >= targetStride - 2 * p)
                v = 4 * at(i - 2 * p) + 15 * at(i - p) + 26 * at(i) + 15 * at(i - p) + 4 * at(i - 2 * p);
            else
                v = 4 * at(i - 2 * p) + 15 * at(i - p) + 26 * at(i) + 15 * at(i + p) + 4 * at(i + 2 * p);
            out[i] = static_cast<unsigned char>((v + 32) >> 6);
        }
    }
    cmnFree(buffer);
    return true;
}

int SmoothFilter(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                 unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                 float strength) {
    const TImageContainer source{width, height, sourceStride, sourceBytesPerPixel,
                                 const_cast<unsigned char*>(sourcePixels)};
    TImageContainer target{width, height, targetStride, targetBytesPerPixel, targetPixels};
    // A strength that is no number goes to the recursive filter, which refuses it.
    const bool done = strength < 0 ? GaussSmoothFilter5(&source, &target) : IIRSmoothFilter(&source, &target, strength);
    return done ? 1 : 0;
}
