#include "ColorSpaces.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

using tolvan::imaging::SetLastError;

std::atomic<TColorSpaceLUTEntry*> RGB2YCbCrLUT{nullptr};
std::atomic<TColorSpaceLUTEntry*> YCbCr2RGBLUT{nullptr};

namespace {

unsigned char Byte(double v) {
    return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255));
}

} // namespace

void ColorSpaceConverterNegative(const TColorSpacePixel& source, TColorSpacePixel& target) {
    target.c0 = static_cast<uint8_t>(255 - source.c0);
    target.c1 = static_cast<uint8_t>(255 - source.c1);
    target.c2 = static_cast<uint8_t>(255 - source.c2);
}

void ColorSpaceConverterBGR2HSI(const TColorSpacePixel& source, TColorSpacePixel& target) {
    const float B = source.c0, G = source.c1, R = source.c2;
    const float sum = B + G + R;
    const int intensity = static_cast<int>(std::floor(sum / 3 + 0.5f));
    target.c2 = static_cast<uint8_t>(intensity);
    if (intensity == 0) {
        target.c0 = target.c1 = 0;
        return;
    }
    const int saturation = static_cast<int>(std::floor(255.5f - 3 * std::min({B, G, R}) / (sum / 255)));
    target.c1 = static_cast<uint8_t>(std::clamp(saturation, 0, 255));
    if (saturation == 0) {
        target.c0 = 0;
        return;
    }
    const float r = R / 255, g = G / 255, b = B / 255;
    const float denominator = std::sqrt((r - g) * (r - g) + (r - b) * (g - b));
    const float x = denominator > 0 ? 0.5f * ((r - g) + (r - b)) / denominator : 1.0f;
    float theta = x <= -1 ? 3.14159265f : x >= 1 ? 0.0f : std::acos(x);
    if (b > g)
        theta = 2 * 3.14159265f - theta;
    target.c0 = static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor(40.58451f * theta + 0.5f)), 0, 255));
}

void ColorSpaceConverterHSI2BGR(const TColorSpacePixel& source, TColorSpacePixel& target) {
    const int H = source.c0;
    const float s = source.c1 / 255.0f, I = source.c2;
    const float step = 0.024639944f;
    auto f = [&](float theta) { return 1 + s * std::cos(theta) / std::cos(3.14159265f / 3 - theta); };
    float b, g, r;
    if (H < 86) {
        const float theta = H * step;
        b = 1 - s;
        r = f(theta);
        g = 3 - (r + b);
    } else if (H < 170) {
        const float theta = (H - 85) * step;
        r = 1 - s;
        g = f(theta);
        b = 3 - (r + g);
    } else {
        const float theta = (H - 170) * step;
        g = 1 - s;
        b = f(theta);
        r = 3 - (g + b);
    }
    auto channel = [&](float v) {
        return static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor(v * I + 0.5f)), 0, 255));
    };
    target.c0 = channel(b);
    target.c1 = channel(g);
    target.c2 = channel(r);
}

void ColorSpaceConverterBGR2YCbCr(const TColorSpacePixel& source, TColorSpacePixel& target) {
    const double B = source.c0, G = source.c1, R = source.c2;
    target.c0 = Byte(std::floor(0.299 * R + 0.587 * G + 0.114 * B + 0.5));
    target.c1 = Byte(-0.16875 * R - 0.33126 * G + 0.5 * B + 128);
    target.c2 = Byte(0.5 * R - 0.41869 * G - 0.08131 * B + 128);
}

void ColorSpaceConverterYCbCr2BGR(const TColorSpacePixel& source, TColorSpacePixel& target) {
    const double Y = source.c0, Cb = source.c1, Cr = source.c2;
    target.c2 = Byte(Y + 1.4019975861 * Cr - 178.75378027 + 0.5);
    target.c1 = Byte(Y - 0.34413312943 * Cb - 0.71414287327 * Cr + 134.93019034 + 0.5);
    target.c0 = Byte(Y + 1.7720025051 * Cb - 225.93545114 + 0.5);
}

TColorSpaceLUTEntry* CreateColorSpaceLUT() {
    return static_cast<TColorSpaceLUTEntry*>(cmnMalloc(int(sizeof(TColorSpaceLUTEntry) << 24)));
}

void ReleaseColorSpaceLUT(TColorSpaceLUTEntry* table) {
    cmnFree(table);
}

namespace {

// An entry is one 32-bit word: the three bytes and the computed mark, published together.
inline TColorSpacePixel Convert(const TColorSpacePixel& source, TColorSpaceConverter converter,
                                TColorSpaceLUTEntry* table) {
    TColorSpacePixel result{};
    if (table == nullptr) {
        converter(source, result);
        return result;
    }
    const uint32_t key = uint32_t(source.c0) | uint32_t(source.c1) << 8 | uint32_t(source.c2) << 16;
    auto* word = reinterpret_cast<uint32_t*>(table + key);
    uint32_t entry = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    if ((entry >> 24) == 0) {
        converter(source, result);
        entry = uint32_t(result.c0) | uint32_t(result.c1) << 8 | uint32_t(result.c2) << 16 | 1u << 24;
        __atomic_store_n(word, entry, __ATOMIC_RELEASE);
        return result;
    }
    result.c0 = static_cast<uint8_t>(entry);
    result.c1 = static_cast<uint8_t>(entry >> 8);
    result.c2 = static_cast<uint8_t>(entry >> 16);
    return result;
}

bool ColourView(const TImageContainer* view) {
    return view->bytesPerPixel == 3 || view->bytesPerPixel == 4;
}

// The process-wide table, made once however many threads ask at once.
TColorSpaceLUTEntry* SharedTable(std::atomic<TColorSpaceLUTEntry*>& table, std::once_flag& once) {
    std::call_once(once, [&] { table.store(CreateColorSpaceLUT(), std::memory_order_release); });
    return table.load(std::memory_order_acquire);
}

std::once_flag gRgbToYCbCrOnce;
std::once_flag gYCbCrToRgbOnce;

} // namespace

bool ConvertColorSpace(const TImageContainer* source, TImageContainer* target, TColorSpaceConverter converter,
                       TColorSpaceLUTEntry* table) {
    if (source->bytesPerPixel < 3 || target->bytesPerPixel < 3) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (source->width != target->width || source->height != target->height) {
        SetLastError("Image sizes differ");
        return false;
    }
    for (int y = 0; y < source->height; ++y) {
        const unsigned char* s = source->data + static_cast<long long>(y) * source->stride;
        unsigned char* t = target->data + static_cast<long long>(y) * target->stride;
        for (int x = 0; x < source->width; ++x, s += source->bytesPerPixel, t += target->bytesPerPixel) {
            const TColorSpacePixel converted = Convert({s[0], s[1], s[2]}, converter, table);
            t[0] = converted.c0;
            t[1] = converted.c1;
            t[2] = converted.c2;
        }
    }
    return true;
}

void ConvertColorSpace(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                       unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                       TColorSpaceConverter converter, TColorSpaceLUTEntry* table) {
    const TImageContainer source{width, height, sourceStride, sourceBytesPerPixel,
                                 const_cast<unsigned char*>(sourcePixels)};
    TImageContainer target{width, height, targetStride, targetBytesPerPixel, targetPixels};
    ConvertColorSpace(&source, &target, converter, table);
}

bool ConvertColorSpace(const TImageContainer* source, unsigned char* plane0, unsigned char* plane1,
                       unsigned char* plane2, TColorSpaceConverter converter, TColorSpaceLUTEntry* table) {
    if (!ColourView(source)) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    long long at = 0;
    for (int y = 0; y < source->height; ++y) {
        const unsigned char* s = source->data + static_cast<long long>(y) * source->stride;
        for (int x = 0; x < source->width; ++x, s += source->bytesPerPixel, ++at) {
            const TColorSpacePixel converted = Convert({s[0], s[1], s[2]}, converter, table);
            plane0[at] = converted.c0;
            plane1[at] = converted.c1;
            plane2[at] = converted.c2;
        }
    }
    return true;
}

bool ConvertColorSpace(const unsigned char* plane0, const unsigned char* plane1, const unsigned char* plane2,
                       TImageContainer* target, TColorSpaceConverter converter, TColorSpaceLUTEntry* table) {
    if (!ColourView(target)) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    long long at = 0;
    for (int y = 0; y < target->height; ++y) {
        unsigned char* t = target->data + static_cast<long long>(y) * target->stride;
        for (int x = 0; x < target->width; ++x, t += target->bytesPerPixel, ++at) {
            const TColorSpacePixel converted = Convert({plane0[at], plane1[at], plane2[at]}, converter, table);
            t[0] = converted.c0;
            t[1] = converted.c1;
            t[2] = converted.c2;
        }
    }
    return true;
}

void BGRToHSI(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
              unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
              TColorSpaceLUTEntry* table) {
    ConvertColorSpace(sourcePixels, sourceBytesPerPixel, sourceStride, targetPixels, targetBytesPerPixel, targetStride,
                      width, height, ColorSpaceConverterBGR2HSI, table);
}

void HSIToBGR(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
              unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
              TColorSpaceLUTEntry* table) {
    ConvertColorSpace(sourcePixels, sourceBytesPerPixel, sourceStride, targetPixels, targetBytesPerPixel, targetStride,
                      width, height, ColorSpaceConverterHSI2BGR, table);
}

void BGRToYCbCr(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                TColorSpaceLUTEntry* table) {
    ConvertColorSpace(sourcePixels, sourceBytesPerPixel, sourceStride, targetPixels, targetBytesPerPixel, targetStride,
                      width, height, ColorSpaceConverterBGR2YCbCr, table);
}

void YCbCrToBGR(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                TColorSpaceLUTEntry* table) {
    ConvertColorSpace(sourcePixels, sourceBytesPerPixel, sourceStride, targetPixels, targetBytesPerPixel, targetStride,
                      width, height, ColorSpaceConverterYCbCr2BGR, table);
}

namespace {

bool HasPixels(const TImageContainer* view) {
    if (view->width < 1 || view->height < 1) {
        SetLastError("Invalid image size");
        return false;
    }
    return true;
}

// A row distance must hold the row's pixels: the working blocks are sized from it.
bool HoldsRows(const TImageContainer* view) {
    if (view->stride < static_cast<long long>(view->width) * view->bytesPerPixel) {
        SetLastError("Invalid image size");
        return false;
    }
    return true;
}

unsigned char* Block(long long bytes) {
    return bytes > 0 && bytes <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(bytes))) : nullptr;
}

} // namespace

bool AdaptiveFilterPlane(const unsigned char* sourceCopy, TImageContainer* target, int halfSize, int strength) {
    if (target->bytesPerPixel != 1) {
        SetLastError("Only 8 bit grayscale supported");
        return false;
    }
    if (halfSize < 1) {
        SetLastError("fltSize must be >0");
        return false;
    }
    if (strength <= 0) {
        SetLastError("fltStrength must be >0");
        return false;
    }
    if (!HasPixels(target) || !HoldsRows(target))
        return false;
    const int n = halfSize;
    const float norm = 1.0f / float(static_cast<long long>(n) * (n + 1) * (2 * n + 1) / 2);
    const long long stride = target->stride;
    for (int y = n; y < target->height - n; ++y)
        for (int x = n; x < target->width - n; ++x) {
            long long gx = 0, gy = 0;
            for (int dy = -n; dy <= n; ++dy) {
                const unsigned char* row = sourceCopy + (y + dy) * stride + x;
                for (int dx = -n; dx <= n; ++dx) {
                    gx += dx * row[dx];
                    gy += dy * row[dx];
                }
            }
            const long long ax = static_cast<long long>(std::floor(std::fabs(float(gx)) * norm + 0.5f));
            const long long ay = static_cast<long long>(std::floor(std::fabs(float(gy)) * norm + 0.5f));
            long long sum = 0, total = 0;
            for (int dy = -n; dy <= n; ++dy) {
                const unsigned char* row = sourceCopy + (y + dy) * stride + x;
                for (int dx = -n; dx <= n; ++dx) {
                    const long long w = strength - std::abs(dy) * ay - std::abs(dx) * ax;
                    if (w > 0) {
                        sum += w * row[dx];
                        total += w;
                    }
                }
            }
            if (total > 0)
                target->data[y * stride + x] =
                    static_cast<unsigned char>(std::floor(double(sum) / double(total) + 0.5));
        }
    return true;
}

bool ResizeHalf(const TImageContainer* source, TImageContainer* target) {
    if (source->bytesPerPixel != 1) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (!HasPixels(target))
        return false;
    if (2LL * target->width > source->width || 2LL * target->height > source->height) {
        SetLastError("Image sizes differ");
        return false;
    }
    for (int y = 0; y < target->height; ++y) {
        const unsigned char* a = source->data + 2LL * y * source->stride;
        const unsigned char* b = a + source->stride;
        unsigned char* out = target->data + static_cast<long long>(y) * target->stride;
        for (int x = 0; x < target->width; ++x)
            out[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
    }
    return true;
}

bool ResizeDouble(const TImageContainer* source, TImageContainer* target) {
    if (source->bytesPerPixel != 1) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (!HasPixels(source))
        return false;
    for (int y = 0; y < source->height; ++y)
        for (int x = 0; x < source->width; ++x) {
            const unsigned char v = source->data[static_cast<long long>(y) * source->stride + x];
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const long long ty = 2LL * y + dy, tx = 2LL * x + dx;
                    if (ty < target->height && tx < target->width)
                        target->data[ty * target->stride + tx] = v;
                }
        }
    return true;
}

bool AdaptiveFilterColorComponent(TImageContainer* plane, int size, int strength) {
    TImageContainer half{plane->width / 2, plane->height / 2, plane->width / 2, 1, nullptr};
    half.data = Block(static_cast<long long>(half.width) * half.height);
    if (half.data == nullptr) {
        SetLastError("Invalid image size");
        return false;
    }
    bool filtered = ResizeHalf(plane, &half) && AdaptiveNoiseFilter(&half, size, strength, 0);
    if (filtered)
        filtered = ResizeDouble(&half, plane);
    cmnFree(half.data);
    return filtered;
}

bool AdaptiveNoiseFilter(TImageContainer* view, int size, int strength, int chromaStrength) {
    if (view->bytesPerPixel == 1) {
        if (!HasPixels(view) || !HoldsRows(view))
            return false;
        unsigned char* copy = Block(static_cast<long long>(view->stride) * view->height);
        if (copy == nullptr)
            return false;
        std::memcpy(copy, view->data, size_t(static_cast<long long>(view->stride) * view->height));
        const bool filtered = AdaptiveFilterPlane(copy, view, size / 2, strength);
        cmnFree(copy);
        return filtered;
    }
    if (!ColourView(view)) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (!HasPixels(view) || !HoldsRows(view))
        return false;
    const long long area = static_cast<long long>(view->width) * view->height;
    unsigned char* planes = Block(3 * area);
    if (planes == nullptr)
        return false;
    TImageContainer y{view->width, view->height, view->width, 1, planes};
    TImageContainer cb{view->width, view->height, view->width, 1, planes + area};
    TImageContainer cr{view->width, view->height, view->width, 1, planes + 2 * area};
    ConvertColorSpace(view, y.data, cb.data, cr.data, ColorSpaceConverterBGR2YCbCr,
                      SharedTable(RGB2YCbCrLUT, gRgbToYCbCrOnce));
    const bool filtered = AdaptiveNoiseFilter(&y, size, strength, 0);
    if (filtered && chromaStrength >= 1) {
        AdaptiveFilterColorComponent(&cb, size, chromaStrength);
        AdaptiveFilterColorComponent(&cr, size, chromaStrength);
    }
    ConvertColorSpace(y.data, cb.data, cr.data, view, ColorSpaceConverterYCbCr2BGR,
                      SharedTable(YCbCr2RGBLUT, gYCbCrToRgbOnce));
    cmnFree(planes);
    return filtered;
}

namespace {

// A view of a DIB as the filters take it, without the size check of BitmapInfoToImageContainer.
bool FilterView(tagBITMAPINFO* dib, TImageContainer* view, bool allow32) {
    const tagBITMAPINFOHEADER& header = dib->bmiHeader;
    int bytesPerPixel = 0;
    long long palette = 0;
    if (header.biBitCount == 8) {
        bytesPerPixel = 1;
        palette = header.biClrUsed != 0 ? 4LL * header.biClrUsed : 1024;
    } else if (header.biBitCount == 24) {
        bytesPerPixel = 3;
    } else if (header.biBitCount == 32 && allow32) {
        bytesPerPixel = 4;
    } else {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (!tolvan::imaging::PixelsPlaceable(header)) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (header.biWidth < 1 || header.biHeight < 1 || static_cast<long long>(header.biWidth) * bytesPerPixel > INT_MAX - 3) {
        SetLastError("Invalid image size");
        return false;
    }
    view->width = header.biWidth;
    view->height = header.biHeight;
    view->bytesPerPixel = bytesPerPixel;
    view->stride = int(static_cast<long long>(header.biWidth) * bytesPerPixel);
    view->data = reinterpret_cast<unsigned char*>(dib) + header.biSize + palette;
    return true;
}

} // namespace

int NoiseFilter(tagBITMAPINFO* dib, int size, int strength, int chromaStrength) {
    TImageContainer view{};
    if (!FilterView(dib, &view, true))
        return -1;
    return AdaptiveNoiseFilter(&view, size, strength, chromaStrength) ? 0 : -1;
}

bool DarkenEdgeEnhancementFilter(TImageContainer* view, const int* kernel, int strength) {
    if (view->bytesPerPixel != 1 && view->bytesPerPixel != 3) {
        SetLastError("Unsupported pixel format");
        return false;
    }
    if (!HasPixels(view) || !HoldsRows(view))
        return false;
    if (view->height < 3)
        return true;
    const long long stride = view->stride;
    const int bpp = view->bytesPerPixel, width = view->width;
    unsigned char* block = Block(stride * (view->height - 1));
    if (block == nullptr)
        return false;
    for (int y = 1; y < view->height - 1; ++y) {
        const unsigned char* row = view->data + y * stride;
        unsigned char* out = block + (y - 1) * stride;
        std::memcpy(out, row, size_t(stride));
        for (int x = 1; x < width - 1; ++x)
            for (int c = 0; c < bpp; ++c) {
                long long convolution = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        convolution += static_cast<long long>(kernel[(dy + 1) * 3 + (dx + 1)]) *
                                       row[dy * stride + (x + dx) * bpp + c];
                const long long darker = row[x * bpp + c] - std::llabs(convolution) * strength / 256;
                out[x * bpp + c] = static_cast<unsigned char>(std::clamp<long long>(darker, 0, 255));
            }
    }
    for (int y = 1; y < view->height - 1; ++y)
        std::memcpy(view->data + y * stride, block + (y - 1) * stride, size_t(stride));
    cmnFree(block);
    return true;
}

int AntifraudFilter(tagBITMAPINFO* dib, int strength) {
    static constexpr int kVerticalLines[9] = {-1, 2, -1, -1, 2, -1, -1, 2, -1};
    TImageContainer view{};
    if (!FilterView(dib, &view, false))
        return -1;
    return DarkenEdgeEnhancementFilter(&view, kVerticalLines, strength) ? 0 : -1;
}
