#include "Cropping.h"

#include "CropInternal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace tolvan::imaging {

void TrimToEight(tagRECT& rect) {
    // Columns (or rows) taken off the low and the high edge for each remainder.
    static constexpr int kLow[8] = {0, 1, 1, 2, 2, 2, 3, 3};
    static constexpr int kHigh[8] = {0, 0, 1, 1, 2, 3, 3, 4};
    const int columns = (((rect.right - rect.left + 1) % 8) + 8) % 8;
    rect.left += kLow[columns];
    rect.right -= kHigh[columns];
    const int rows = (((rect.top - rect.bottom + 1) % 8) + 8) % 8;
    rect.bottom += kLow[rows];
    rect.top -= kHigh[rows];
}

int UpdatedPhase(int phase, int left) {
    int updated = ((phase - (left - 1) % 4) % 4 + 4) % 4;
    if (updated == 1)
        updated = 3;
    else if (updated == 3)
        updated = 1;
    return updated;
}

int ReadPhaseMarker(const unsigned char* firstRow, int count, int phase) {
    int cleared = 0;
    for (int i = 0; i < std::min(count, 10); ++i)
        if ((firstRow[i] & 1) == 0 && ++cleared >= 2)
            phase = i % 4;
    return phase;
}

} // namespace tolvan::imaging

using namespace tolvan::imaging;

namespace {

constexpr long kHeaderAndPalette = 1064;

struct Samples {
    const unsigned char* data;
    int width;
    int height;
    int at(int row, int column) const { return data[long(row) * width + column]; }
    int ColumnAverage(int column) const {
        long sum = 0;
        for (int row = 0; row < height; ++row)
            sum += at(row, column);
        return int(sum / height);
    }
    int RowAverage(int row) const {
        long sum = 0;
        for (int column = 0; column < width; ++column)
            sum += at(row, column);
        return int(sum / width);
    }
};

void WholeImage(tagRECT* rect, int right, int top) {
    rect->left = 0;
    rect->top = top;
    rect->right = right;
    rect->bottom = 0;
}

void GreyRamp(unsigned char* palette, int entries) {
    for (int i = 0; i < entries; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
        palette[4 * i + 3] = 0;
    }
}

} // namespace

int Crop(tagBITMAPINFO* native, tagRECT* rect, int* phase, int side) {
    if (native == nullptr || phase == nullptr || native->bmiHeader.biBitCount != 8)
        return -1;
    if (rect == nullptr)
        return -4;
    const int W = native->bmiHeader.biWidth, H = native->bmiHeader.biHeight;
    // The document level is measured over the 101 rows around the middle.
    if (H < 101 || W < 9) {
        WholeImage(rect, std::max(W, 0), std::max(H, 0));
        return -7;
    }
    const Samples s{reinterpret_cast<const unsigned char*>(native) + kHeaderAndPalette, W, H};
    *phase = ReadPhaseMarker(s.data, W, *phase);

    long track = 0;
    const int firstTrackColumn = side == 0 ? W - 4 : 0;
    for (int row = 0; row < H; ++row)
        for (int c = firstTrackColumn; c < firstTrackColumn + 4; ++c)
            track += s.at(row, c);
    const int b = int(track / H / 4);
    if (b >= 131) {
        WholeImage(rect, W, H);
        return -8;
    }
    long document = 0;
    for (int row = H / 2 - 50; row <= H / 2 + 50; ++row)
        for (int c = W / 2 - 4; c <= W / 2 + 4; ++c) {
            // Columns past the row's end (very narrow images) read its last column.
            document += s.at(row, std::min(c, W - 1)) + s.at(row, std::min(c / 2, W - 1)) +
                        s.at(row, std::min(c + c / 2, W - 1));
        }
    const int d = int(document / 9 / 101 / 3);
    if (d < 10) {
        WholeImage(rect, W, H);
        return -7;
    }
    const int t = b + (d - b) * 20 / 100;

    // Left: columns 8, 16, ... until one reaches t, then bisection.
    for (int column = 8, below = 0;; column += 8) {
        if (s.ColumnAverage(column) >= t) {
            int low = below, high = column;
            while (high - low > 1) {
                const int middle = low + (high - low) / 2;
                (s.ColumnAverage(middle) < t ? low : high) = middle;
            }
            rect->left = high;
            break;
        }
        below = column;
        if (column >= W - 8)
            break;
    }
    // Right: columns W - 9, W - 17, ... the same way from the other end.
    for (int column = W - 9, below = W - 1; column >= 0; column -= 8) {
        if (s.ColumnAverage(column) >= t) {
            int low = column, high = below;
            while (high - low > 1) {
                const int middle = low + (high - low) / 2;
                (s.ColumnAverage(middle) < t ? high : low) = middle;
            }
            rect->right = low;
            break;
        }
        below = column;
    }
    // The document lies on the track: its lower edge is within the first 32 rows.
    int low = 0, high = 32;
    while (high - low >= 3) {
        const int middle = (low + high) / 2;
        (s.RowAverage(middle) < t ? low : high) = middle;
    }
    rect->bottom = high;
    low = 0;
    high = H;
    while (high - low >= 3) {
        const int middle = (low + high) / 2;
        (s.RowAverage(middle) < t ? high : low) = middle;
    }
    rect->top = low;
    TrimToEight(*rect);
    *phase = UpdatedPhase(*phase, rect->left);
    return 0;
}

int Crop2(tagBITMAPINFO* native, tagRECT* rect, int* phase, int side) {
    if (native == nullptr || phase == nullptr || native->bmiHeader.biBitCount != 8)
        return -1;
    if (rect == nullptr)
        return -4;
    const int S = native->bmiHeader.biWidth, H = native->bmiHeader.biHeight;
    WholeImage(rect, std::max(S, 0), std::max(H, 0));
    // The bands: 32 samples from the middle column, 32 rows from each quarter.
    if (S < 64 || H < 4 || 3 * (H / 4) + 32 > H)
        return -7;
    const Samples s{reinterpret_cast<const unsigned char*>(native) + kHeaderAndPalette, S, H};
    // Nothing may throw out of the library: a table that cannot be had leaves the whole image.
    std::unique_ptr<int[]> background(new (std::nothrow) int[size_t(H)]());
    if (!background)
        return -7;
    long backgroundSum = 0;
    const int firstColumn = side == 0 ? 0 : S - 17;
    for (int row = 0; row < H; ++row) {
        int sum = 0;
        for (int c = firstColumn; c < firstColumn + 16; ++c)
            sum += s.at(row, c);
        background[size_t(row)] = sum >> 4;
        backgroundSum += background[size_t(row)];
    }
    long middle = 0;
    for (int row = 0; row < H / 2; ++row) {
        int sum = 0;
        for (int c = S / 2; c < S / 2 + 32; ++c)
            sum += s.at(row, c);
        middle += sum / 32;
    }
    int t = int(middle / (H / 2) * 30 / 100);
    t = std::max(t, int(backgroundSum / H));
    t = std::max(t, 10);
    *phase = ReadPhaseMarker(s.data, S, *phase);

    auto excess = [&](int column, int firstRow, int rows, int shift) {
        int sum = 0;
        for (int row = firstRow; row < firstRow + rows; ++row)
            sum += std::max(0, s.at(row, column) - background[size_t(row)]);
        return sum >> shift;
    };
    auto score = [&](int column) {
        const int quarter = H / 4;
        return std::max({excess(column, quarter, 32, 5), excess(column, 2 * quarter, 32, 5),
                         excess(column, 3 * quarter, 32, 5)});
    };
    int left = -1, right = -1;
    for (int c = 0; c < S / 2 && left < 0; ++c)
        if (score(c) > t)
            left = c;
    for (int c = S - 1; c >= S / 2 && right < 0; --c)
        if (score(c) > t)
            right = c;
    if (left < 0 || right < 0)
        return -7;
    auto rowExcess = [&](int row, int firstColumn16) {
        int sum = 0;
        for (int c = firstColumn16; c < firstColumn16 + 16; ++c)
            sum += std::max(0, s.at(row, c) - background[size_t(row)]);
        return sum >> 4;
    };
    int topA = 0, topB = 0;
    for (int row = H - 1; row >= 0 && topA == 0; --row)
        if (rowExcess(row, left) > t)
            topA = row;
    for (int row = H - 1; row >= 0 && topB == 0; --row)
        if (rowExcess(row, right - 16) > t)
            topB = row;
    if (topA == 0 && topB == 0)
        return -7;
    rect->left = left;
    rect->right = right;
    rect->bottom = 4;
    rect->top = std::max(topA, topB);
    TrimToEight(*rect);
    *phase = UpdatedPhase(*phase, rect->left);
    return 0;
}

int CropParziale(const unsigned char* raw, int positions, int lines, int rowDistance, int firstPosition,
                 tagRECT* rect, int, int* flag) {
    if (raw == nullptr)
        return -1;
    if (rect == nullptr)
        return -2;
    if (flag != nullptr)
        *flag = 0;
    if (positions <= 0 || lines <= 0 || rowDistance <= 0)
        return -3;
    // Samples beyond the lines or the row distance are left out of the sums.
    auto sample = [&](int line, int position, int& value) {
        if (line < 0 || line >= lines || position < 0 || position >= rowDistance)
            return false;
        value = raw[long(line) * rowDistance + position];
        return true;
    };
    // Nothing may throw out of the library: without its table no edge is found.
    std::unique_ptr<int[]> background(new (std::nothrow) int[size_t(rowDistance)]());
    if (!background)
        return -3;
    long backgroundSum = 0;
    for (int q = 0; q < rowDistance; ++q) {
        int sum = 0, value = 0;
        for (int l = 0; l < 16; ++l)
            if (sample(l, q, value))
                sum += value;
        background[size_t(q)] = sum >> 4;
        backgroundSum += background[size_t(q)];
    }
    long middle = 0;
    for (int q = 0; q < rowDistance / 2; ++q) {
        int sum = 0, value = 0;
        for (int l = lines / 2; l < lines / 2 + 32; ++l)
            if (sample(l, q, value))
                sum += value;
        middle += sum / 32;
    }
    int t = rowDistance / 2 > 0 ? int(middle / (rowDistance / 2) * 30 / 100) : 0;
    t = std::max(t, int(backgroundSum / rowDistance));
    t = std::max(t, 10);

    auto excess = [&](int line, int firstPosition32, int count, int shift) {
        int sum = 0, value = 0;
        for (int q = firstPosition32; q < firstPosition32 + count; ++q)
            if (sample(line, q, value) && q < rowDistance)
                sum += std::max(0, value - background[size_t(q)]);
        return sum >> shift;
    };
    auto lineScore = [&](int line) {
        const int quarter = positions / 4;
        return std::max({excess(line, quarter, 32, 5), excess(line, 2 * quarter, 32, 5), excess(line, 3 * quarter, 32, 5)});
    };
    auto positionExcess = [&](int position, int firstLine) {
        int sum = 0, value = 0;
        if (position < 0 || position >= rowDistance)
            return 0;
        for (int l = firstLine; l < firstLine + 16; ++l)
            if (sample(l, position, value))
                sum += std::max(0, value - background[size_t(position)]);
        return sum >> 4;
    };

    if (rect->bottom == 0) {
        int found = -1;
        for (int l = 0; l <= lines / 2 && found < 0; ++l)
            if (lineScore(l) > t)
                found = l;
        if (found < 0)
            return -3;
        rect->bottom = found;
    }
    if (rect->top == 0) {
        int found = -1;
        for (int l = lines - 1; l > lines / 2 && found < 0; --l)
            if (lineScore(l) > t)
                found = l;
        if (found < 0)
            return -4;
        rect->top = found;
    }
    const int bottom = rect->bottom, top = rect->top;
    if (rect->right == 0) {
        int a = -1, b = -1;
        for (int q = positions - 1; q >= 0 && a < 0; --q)
            if (positionExcess(q, bottom) > t)
                a = q;
        for (int q = positions - 1; q >= 0 && b < 0; --q)
            if (positionExcess(q, top - 17) > t)
                b = q;
        if (a < 0 && b < 0)
            return -5;
        rect->right = std::max(a, b);
    }
    if (rect->left == 0) {
        bool found = false;
        auto firstFrom = [&](int firstLine) {
            for (int q = firstPosition; q <= firstPosition + 40; ++q)
                if (positionExcess(q, firstLine) > t) {
                    found = true;
                    return q + 1;
                }
            return INT_MAX;
        };
        const int a = firstFrom(bottom + 32);
        int left = a != INT_MAX ? a : firstPosition + 40;
        left = std::min({left, firstFrom(top - 17), firstFrom((top - bottom) / 2)});
        if (!found && left == 0)
            return -6;
        rect->left = left;
    }
    return 0;
}

int ExtractDib(tagBITMAPINFO* dib, unsigned char** out, tagRECT rect) {
    if (dib == nullptr || out == nullptr || dib->bmiHeader.biBitCount != 8)
        return -1;
    const int W = dib->bmiHeader.biWidth, H = dib->bmiHeader.biHeight;
    rect.left = std::max(rect.left, 0);
    rect.bottom = std::max(rect.bottom, 0);
    rect.right = std::min(rect.right, W - 1);
    rect.top = std::min(rect.top, H - 1);
    if (rect.right < rect.left || rect.top < rect.bottom)
        return -1;
    const int w = rect.right - rect.left + 1, h = rect.top - rect.bottom + 1;
    const long long size = kHeaderAndPalette + static_cast<long long>(w) * h;
    if (size > INT_MAX)
        return -3;
    auto* block = static_cast<unsigned char*>(cmnMalloc(int(size)));
    if (block == nullptr)
        return -3;
    std::memcpy(block, dib, 40);
    auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(block);
    header.biHeight = h;
    header.biWidth = w;
    header.biSizeImage = static_cast<uint32_t>(w * h);
    GreyRamp(block + 40, 256);
    const unsigned char* source = reinterpret_cast<const unsigned char*>(dib) + kHeaderAndPalette;
    for (int y = 0; y < h; ++y)
        std::memcpy(block + kHeaderAndPalette + long(y) * w, source + long(rect.bottom + y) * W + rect.left, size_t(w));
    *out = block;
    return int(size);
}

namespace {

// Header, zeroed palette (depths up to 8 bits) with the grey ramp for 8 bits and, when asked, white as
// a 1-bit image's second entry; where the pixels start.
unsigned char* WriteHeader(unsigned char* target, int bits, int width, int height, uint32_t imageSize,
                           bool bitonalWhite) {
    auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(target);
    std::memset(target, 0, 40);
    header.biSize = 40;
    header.biBitCount = static_cast<uint16_t>(bits);
    header.biPlanes = 1;
    header.biCompression = 0;
    header.biWidth = width;
    header.biHeight = height;
    header.biSizeImage = imageSize;
    if (bits < 1 || bits > 8)
        return target + 40;
    const int entries = 1 << bits;
    std::memset(target + 40, 0, size_t(4 * entries));
    if (bits == 8)
        GreyRamp(target + 40, 256);
    if (bits == 1 && bitonalWhite) {
        target[44] = target[45] = target[46] = 255;
    }
    return target + 40 + 4 * entries;
}

bool IsJoint(int position) {
    return position >= 96 && position <= 768 && position % 96 == 0;
}

} // namespace

int Rotate(const unsigned char* raw, unsigned char* target, int mirror, int lines, int, int samplesPerLine,
           int bitsPerPixel) {
    if (raw == nullptr || target == nullptr || lines < 0 || samplesPerLine < 0)
        return 0;
    const int L = lines & ~3;
    unsigned char* pixels =
        WriteHeader(target, bitsPerPixel, samplesPerLine, L, static_cast<uint32_t>(L) * uint32_t(samplesPerLine), false);
    if (bitsPerPixel == 8) {
        for (int l = 0; l < L; ++l) {
            const int column = mirror != 0 ? L - 1 - l : l;
            const unsigned char* line = raw + long(l) * samplesPerLine;
            for (int k = 0; k < samplesPerLine; ++k)
                pixels[long(k) * L + column] = line[k];
        }
    }
    auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(target);
    header.biWidth = L;
    header.biHeight = samplesPerLine;
    return 1;
}

int RotateAndExtractDIB(const unsigned char* raw, unsigned char* target, int mirror, int lines, int,
                        int samplesPerLine, int bitsPerPixel, tagRECT rect) {
    if (raw == nullptr || target == nullptr)
        return 0;
    const int L = std::max(rect.top - rect.bottom, 0) & ~7;
    const int Q = std::max(rect.right - rect.left, 0) & ~7;
    if (rect.bottom < 0 || rect.left < 0 || long(rect.bottom) + L > lines || long(rect.left) + Q > samplesPerLine)
        return 0;
    const int bytesPerSample = bitsPerPixel == 24 ? 3 : 1;
    const long lineBytes = long(samplesPerLine) * bytesPerSample;
    uint32_t imageSize = static_cast<uint32_t>(L) * uint32_t(Q);
    if (bitsPerPixel == 1)
        imageSize = static_cast<uint32_t>(L / 8) * uint32_t(Q);
    else if (bitsPerPixel == 24)
        imageSize *= 3;
    unsigned char* pixels = WriteHeader(target, bitsPerPixel, L, Q, imageSize, true);
    for (int i = 0; i < L; ++i) {
        const int column = mirror != 0 ? L - 1 - i : i;
        const unsigned char* line = raw + long(rect.bottom + i) * lineBytes;
        for (int j = 0; j < Q; ++j) {
            const int position = rect.left + j;
            const bool joint = IsJoint(position) && position + 1 < samplesPerLine;
            if (bitsPerPixel == 8) {
                pixels[long(j) * L + column] = joint
                                                   ? static_cast<unsigned char>((line[position - 1] + line[position + 1]) / 2)
                                                   : line[position];
            } else if (bitsPerPixel == 24) {
                for (int c = 0; c < 3; ++c)
                    pixels[(long(j) * L + column) * 3 + c] =
                        joint ? static_cast<unsigned char>((line[3 * (position - 1) + c] + line[3 * (position + 1) + c]) / 2)
                              : line[3 * position + c];
            } else if (bitsPerPixel == 1) {
                if (line[position] != 0)
                    pixels[long(j) * (L / 8) + column / 8] |= static_cast<unsigned char>(0x80 >> (column % 8));
            }
        }
    }
    return 1;
}
