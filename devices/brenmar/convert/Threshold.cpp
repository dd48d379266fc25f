#include "Convert.h"

#include "KeldState.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "Trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using brm::convert::RowBytes;

constexpr int kBadParameter = -552;
constexpr int kNoMemory = -106;
constexpr int kAreaRowBuffer = 2400;

using brm::convert::Block;

inline bool MidGrey(uint8_t v) { return v >= 64 && v <= 128; }

// The red filter on pixel rows of an 8-bit record; answers the darkened pixel count, or -1 when
// more than an eighth of the window would be darkened (the rows are then partly changed).
class RedFilter {
public:
    RedFilter(uint8_t* pixels, int width, int height, int flags) : p_(pixels), w_(width), h_(height) {
        if ((flags & 1) != 0) {
            left_ = width / 2;
            right_ = width - 41;
            top_ = height / 2;
            bottom_ = height - 33;
        } else {
            left_ = top_ = 0;
            right_ = width - 1;
            bottom_ = height - 1;
        }
    }

    bool HasWindow() const { return left_ <= right_ && top_ <= bottom_; }
    int64_t Area() const { return int64_t(right_ - left_ + 1) * (bottom_ - top_ + 1); }

    int64_t Run() {
        int64_t darkened = 0;
        for (int k = top_; k <= bottom_; ++k)
            for (int l = left_; l <= right_; ++l)
                if (MidGrey(At(k, l)))
                    darkened += Stroke(k, l);
        return darkened;
    }

private:
    uint8_t& At(int y, int x) { return p_[int64_t(y) * w_ + x]; }

    // One row of a trace: the run [left, right] moved to row m; false when the row has none.
    bool Follow(int m, int& left, int& right) {
        right = std::min(right + 1, right_);
        if (left > 0)
            --left;
        if (MidGrey(At(m, left))) {
            while (left - 1 > 0 && MidGrey(At(m, left - 1)))
                --left;
        } else {
            int found = -1;
            for (int x = left; x <= std::min(right + 1, w_ - 1); ++x)
                if (MidGrey(At(m, x))) {
                    found = x;
                    break;
                }
            if (found < 0)
                return false;
            left = found;
        }
        // The run is measured to its end, inside the window or not, but never past the row.
        right = left;
        while (right + 1 < w_ && MidGrey(At(m, right + 1)))
            ++right;
        return true;
    }

    int64_t Stroke(int k, int l) {
        int left = l, right = l;
        int count = 0, widest = 0, height = 0;
        for (int m = k; m <= bottom_; ++m) {
            if (widest >= 300 || count > 512 || (widest >= 20 && height >= 20 && count * 3 >= widest * height))
                break;
            if (!Follow(m, left, right))
                break;
            count += right - left + 1;
            height = m - k + 1;
            if (right - left > widest)
                widest = right - left + 1;
        }
        if (count < 32 || count > 511 || widest >= 300)
            return 0;
        const bool dense = count * 3 >= widest * height;
        if (dense && ((k + height >= h_ - 75 && widest > 8) || (widest >= 20 && height >= 20)))
            return 0;
        int64_t darkened = 0;
        left = right = l;
        for (int m = k; m <= bottom_; ++m) {
            if (!Follow(m, left, right))
                break;
            std::memset(&At(m, left), 0, static_cast<size_t>(right - left + 1));
            darkened += right - left + 1;
        }
        return darkened;
    }

    uint8_t* p_;
    int w_, h_;
    int left_, right_, top_, bottom_;
};

// The red filter's result for an 8-bit record: a changed copy of the record, header and pixels, or
// none.
int FilteredCopy(const KELDMemImage* image, std::vector<uint8_t>& copy) {
    const int flags = brm::KELDGetParam(171);
    const int w = image->width, h = image->height;
    if (flags < 0 || (flags & 3) == 0 || image->bitsPerPixel != 8 || w <= 0 || h <= 0 || (w < 100 && h > 100))
        return 0;
    try {
        const auto* record = reinterpret_cast<const uint8_t*>(image);
        copy.assign(record, record + sizeof(KELDMemImage) + int64_t(w) * h);
    } catch (...) {
        return kNoMemory;
    }
    RedFilter filter(copy.data() + sizeof(KELDMemImage), w, h, flags);
    if (!filter.HasWindow()) {
        copy.clear();
        return 0;
    }
    const int64_t darkened = filter.Run();
    const int64_t eighth = filter.Area() / 8;
    brm::Trace(1, "iSetCountTotal = %d, 12 PerCent Dark => %d", static_cast<int>(darkened), static_cast<int>(eighth));
    if (darkened > eighth)
        copy.clear();
    return 0;
}

} // namespace

BRM_CONVERT_EXPORT int funcRedInImage(KELDMemImage* image, int) {
    if (image == nullptr)
        return 0;
    std::vector<uint8_t> copy;
    const int filtered = FilteredCopy(image, copy);
    if (filtered < 0)
        return filtered;
    if (!copy.empty())
        std::memcpy(brm::imagefiles::Pixels(image), copy.data() + sizeof(KELDMemImage),
                    copy.size() - sizeof(KELDMemImage));
    return 0;
}

BRM_CONVERT_EXPORT int funcThresholdImageEx(const KELDMemImage* source, int threshold, KELDMemImage* output,
                                            int options, int* usedThreshold) {
    if (source == nullptr || output == nullptr)
        return kBadParameter;
    // The red filter works on a private copy: the caller's record stays as it is.
    std::vector<uint8_t> filtered;
    FilteredCopy(source, filtered);
    // A negative size holds no pixels.
    const int w = std::max<int>(source->width, 0), h = std::max<int>(source->height, 0);
    const int bits = source->bitsPerPixel;
    // The record the conversion reads: the caller's, or the filtered copy.
    const KELDMemImage* counted =
        filtered.empty() ? source : reinterpret_cast<const KELDMemImage*>(filtered.data());
    const uint8_t* in = brm::imagefiles::Pixels(counted);
    output->width = source->width;
    output->height = source->height;
    output->bitsPerPixel = 1;
    output->resolution = source->resolution;
    if (bits != 4 && bits != 8 && bits != 24)
        return kBadParameter;
    int t = threshold;
    if (usedThreshold != nullptr)
        *usedThreshold = t;
    if ((options & 1) != 0 && bits != 24 && w > 80 && h > 80) {
        int64_t bins[256] = {};
        funcMiniGetHistogram(counted, 1, bins, 40, 40, h - 40, w - 40);
        int64_t n = int64_t(w - 80) * (h - 80);
        if (n == 0)
            n = 1;
        const bool four = bits == 4;
        auto levels = [&](int from, int to) {
            int64_t s = 0;
            for (int v = std::max(from, 0); v <= to && v < (four ? 16 : 256); ++v)
                s += bins[v];
            return s;
        };
        int64_t s = four ? levels(0, t / 16) : levels(0, t);
        for (int pass = 0; pass < 3 && s * 100 / n < 15; ++pass) {
            const int64_t b = four ? levels(t / 16 + 1, t / 16 + 1) : levels(t + 1, t + 16);
            if (b * 1000 / n > 18)
                break;
            t += 16;
            s += b;
            if (usedThreshold != nullptr)
                *usedThreshold = t;
        }
    }
    const int64_t inRow = RowBytes(w, bits), outRow = RowBytes(w, 1);
    uint8_t* out = brm::imagefiles::Pixels(output);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = in + y * inRow;
        uint8_t* d = out + y * outRow;
        std::memset(d, 0, static_cast<size_t>(outRow));
        for (int x = 0; x < w; ++x) {
            int v;
            if (bits == 8)
                v = s[x];
            else if (bits == 4)
                v = (x & 1) ? (s[x >> 1] & 15) * 16 : s[x >> 1];
            else
                v = RedToGray[s[3 * x]] + GreenToGray[s[3 * x + 1]] + BlueToGray[s[3 * x + 2]];
            if (v <= t)
                d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return 0;
}

BRM_CONVERT_EXPORT int funcThresholdImage(const KELDMemImage* source, int threshold, KELDMemImage* output) {
    int used = 0;
    return funcThresholdImageEx(source, threshold, output, 0, &used);
}

BRM_CONVERT_EXPORT int funcConvGrayImageArea(const KELDMemImage* source, const char* target, KELDMemImage* output,
                                             int options) {
    try {
        brm::Trace(1, "funcConvGrayArea(%s)", brm::TraceText(target));
        const int checked = brm::convert::CheckGreySource(source, false);
        if (checked < 0)
            return checked;
        const int W = source->width, H = source->height;
        if ((W + 7) / 8 > kAreaRowBuffer)
            return kBadParameter;
        Block grey;
        const KELDMemImage* image = brm::convert::GreyOf(source, grey);
        if (image == nullptr)
            return kNoMemory;
        const int resolution = image->resolution;
        brm::convert::BitonalTiffOutput tiff;
        if (output == nullptr) {
            const int started = tiff.Start(target, W, resolution);
            if (started < 0)
                return started;
        }
        const int64_t rowBytes = (int64_t(W) + 7) / 8;
        Block work(static_cast<uint8_t*>(std::calloc(size_t(H) * (W + rowBytes) + 128, 1)));
        if (work == nullptr)
            return kNoMemory;
        uint8_t* rows = work.get() + size_t(W) * H;

        int64_t bins[16] = {};
        funcGetHistogram(image, 2, bins);
        int64_t n = 0;
        for (int64_t b : bins)
            n += b;
        int i = 0;
        int64_t a = bins[0];
        while (a < n / 16 && i < 14)
            a += bins[++i];
        int j = 15;
        a = bins[15];
        while (a < n / 5 && j > i)
            a += bins[--j];
        if (i > 0)
            --i;
        const int low = 16 * i, high = 16 * j, average = (low + high) / 2;
        brm::Trace(2, "Min %d, Max %d, Ave %d", low, high, average);
        // Per call: the colour map over -256..511 and the running level.
        uint8_t map[768];
        for (int v = -256; v < 512; ++v)
            map[v + 256] = static_cast<uint8_t>(v < average ? low : high);
        int running = 32 * average;
        const uint8_t* in = brm::imagefiles::Pixels(image);
        for (int y = 0; y < H; ++y) {
            const uint8_t* s = in + int64_t(y) * W;
            uint8_t* d = rows + y * rowBytes;
            if (y <= H - 91) {
                for (int x = 0; x < W; ++x) {
                    const int v = s[x];
                    const int r = running / 32;
                    bool black = false;
                    if (map[v + 256] == low)
                        black = !(v - 32 >= r);
                    if (black)
                        d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    running = running - r + v;
                }
            } else {
                for (int x = 0; x < W; ++x)
                    if (s[x] < 64)
                        d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        if ((options & 0x200) != 0)
            brm::convert::CleanUpFilter(rows, rowBytes, 2, H - 3, 2, W - 3);
        if (output != nullptr) {
            output->width = static_cast<int16_t>(W);
            output->height = static_cast<int16_t>(H);
            output->bitsPerPixel = 1;
            output->resolution = static_cast<int16_t>(resolution);
            std::memcpy(brm::imagefiles::Pixels(output), rows, static_cast<size_t>(rowBytes * H));
            return 0;
        }
        for (int y = 0; y < H; ++y)
            tiff.Line(rows + y * rowBytes);
        return tiff.Finish(rows, rowBytes, H);
    } catch (...) {
        brm::Trace(0, "ERROR: funcConvGrayImageArea failed");
        return kNoMemory;
    }
}
