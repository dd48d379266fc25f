// The single image quality tests on a loaded image: borders, speckles, size, skew, corners, lines,
// top edge, streaks, blots, density, endorsement marks and the code line grade.
#include "Iqa.h"

#include "BitRows.h"
#include "CheckedFile.h"
#include "ImageFiles.h"
#include "ParamStore.h"
#include "TiffExports.h"
#include "TiffInput.h"
#include "Trace.h"
#include "Verify.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <unistd.h>
#include <vector>

namespace brm::iqa {

namespace {

std::mutex gSizesMutex;
int32_t iStandardCheckSizeArray[32][2] = {};
int iStandardCheckSizes = 0;
int iStandardCheckSizesError = 0;

struct Box {
    int left, right, top, bottom;
};

bool AnyInRow(const IQAImage* image, int y, int left, int right) {
    for (int x = left; x <= right; ++x)
        if (Pixel(image, x, y))
            return true;
    return false;
}

bool AnyInColumn(const IQAImage* image, int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y)
        if (Pixel(image, x, y))
            return true;
    return false;
}

// One growth pass of a speckle or mark box inside [x0, x1) x [y0, y1); false when nothing grew.
// The column left of the box is taken up to the image's edge, not the area's.
bool GrowOnce(const IQAImage* image, Box& b, int x0, int y0, int x1, int y1) {
    if (b.bottom + 1 < y1) {
        const int y = b.bottom + 1;
        if (b.left > x0 && Pixel(image, b.left - 1, y)) {
            --b.left;
            b.bottom = y;
            return true;
        }
        if (b.right + 1 < x1 && Pixel(image, b.right + 1, y)) {
            ++b.right;
            b.bottom = y;
            return true;
        }
        if (AnyInRow(image, y, b.left, b.right)) {
            b.bottom = y;
            return true;
        }
    }
    if (b.top > y0) {
        const int y = b.top - 1;
        if (b.left > x0 && Pixel(image, b.left - 1, y)) {
            --b.left;
            b.top = y;
            return true;
        }
        if (b.right + 1 < x1 && Pixel(image, b.right + 1, y)) {
            ++b.right;
            b.top = y;
            return true;
        }
        if (AnyInRow(image, y, b.left, b.right)) {
            b.top = y;
            return true;
        }
    }
    if (b.left > 0 && AnyInColumn(image, b.left - 1, b.top, b.bottom)) {
        --b.left;
        return true;
    }
    if (b.right + 1 < x1 && AnyInColumn(image, b.right + 1, b.top, b.bottom)) {
        ++b.right;
        return true;
    }
    return false;
}

// Grows the box while it stays narrower than `maxWidth` and lower than `maxHeight`.
void Grow(const IQAImage* image, Box& b, int x0, int y0, int x1, int y1, int maxWidth, int maxHeight) {
    while (b.right - b.left < maxWidth && b.bottom - b.top < maxHeight && GrowOnce(image, b, x0, y0, x1, y1)) {
    }
}

// A straight run followed from a black pixel along the major axis, looking up to `ahead` steps
// forward on the current line, the one before or the one after.
struct Axis {
    const IQAImage* image;
    bool vertical;
    bool At(int major, int minor) const {
        return vertical ? PixelAt(image, minor, major) : PixelAt(image, major, minor);
    }
};

// Following goes on while the position lies above `majorLow` (leftward or upward) or below
// `majorHigh`, and stops once a step takes it there or takes the line outside [minorLow, minorHigh].
void Follow(const Axis& a, int major, int minor, int direction, int ahead, int majorLow, int majorHigh,
            int minorLow, int minorHigh, int& endMajor, int& endMinor) {
    while (direction < 0 ? major > majorLow : major < majorHigh) {
        bool moved = false;
        for (int d = 1; d <= ahead; ++d) {
            const int m = major + direction * d;
            int next;
            if (a.At(m, minor))
                next = minor;
            else if (a.At(m, minor - 1))
                next = minor - 1;
            else if (a.At(m, minor + 1))
                next = minor + 1;
            else
                continue;
            major = m;
            minor = next;
            moved = true;
            break;
        }
        if (!moved || minor < minorLow || minor > minorHigh)
            break;
    }
    endMajor = major;
    endMinor = minor;
}

// Segments as (first major, first minor, second major, second minor).
using Segment = std::array<int, 4>;

void MergeSegment(std::vector<Segment>& list, const Segment& s, size_t capacity) {
    for (auto& t : list)
        if (std::abs(t[0] - s[0]) <= 4 && std::abs(t[1] - s[1]) <= 4) {
            if (t[2] < s[2])
                t[2] = s[2], t[3] = s[3];
            return;
        }
    for (auto& t : list)
        if (std::abs(t[2] - s[2]) <= 4 && std::abs(t[3] - s[3]) <= 4) {
            if (s[0] < t[0])
                t[0] = s[0], t[1] = s[1];
            return;
        }
    for (auto& t : list)
        if (std::abs(t[2] - s[0]) <= 9 && std::abs(t[3] - s[1]) <= 2) {
            t[2] = s[2];
            t[3] = s[3];
            return;
        }
    if (list.size() < capacity)
        list.push_back(s);
}

// Segments of either pass are merged as points (x, y), so the vertical pass compares x first too.
Segment InXY(const Segment& s, bool vertical) { return vertical ? Segment{s[1], s[0], s[3], s[2]} : s; }

std::vector<Segment> StreakPass(const IQAImage* image, bool vertical) {
    const Axis a{image, vertical};
    const int majorSize = vertical ? image->IQAHeight : image->IQAWidth;
    const int minorSize = vertical ? image->IQAWidth : image->IQAHeight;
    std::vector<Segment> list; // points (x, y)
    list.reserve(32);
    for (int m = 100; m < majorSize - 100; m += 100) {
        for (int n = 64; n < minorSize - 64 && list.size() < 32; ++n) {
            if (!a.At(m, n))
                continue;
            Segment s;
            Follow(a, m, n, -1, 3, 8, majorSize, 21, minorSize - 21, s[0], s[1]);
            Follow(a, m, n, 1, 3, 0, majorSize - 8, 21, minorSize - 21, s[2], s[3]);
            if (s[2] - s[0] > 199) {
                bool kept = true;
                for (int k = 1; k <= 6 && kept; ++k) {
                    const int pm = s[0] + k * ((s[2] - s[0]) / 8), pn = s[1] + k * ((s[3] - s[1]) / 8);
                    bool white = !(vertical && a.At(pm + 1, pn));
                    for (int d = -4; d <= 4 && white; ++d)
                        white = !a.At(pm, pn + d);
                    kept = !white;
                }
                if (kept) {
                    MergeSegment(list, InXY(s, vertical), 32);
                    n += 16;
                }
            }
            n += 2;
        }
    }
    // Back to (major, minor) for the measures of the pass.
    for (auto& t : list)
        t = InXY(t, vertical);
    return list;
}

int Slope(const Segment& s) { return s[2] == s[0] ? 0 : (s[3] - s[1]) * 100 / (s[2] - s[0]); }

int CountPairs(const std::vector<Segment>& list, bool meet, bool similar) {
    int count = 0;
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j) {
            const Segment &p = list[i], &q = list[j];
            const int pLo = std::min(p[0], p[2]), pHi = std::max(p[0], p[2]);
            const int qLo = std::min(q[0], q[2]), qHi = std::max(q[0], q[2]);
            if (meet) {
                const int pn0 = std::min(p[1], p[3]), pn1 = std::max(p[1], p[3]);
                const int qn0 = std::min(q[1], q[3]), qn1 = std::max(q[1], q[3]);
                if (pLo <= qHi && qLo <= pHi && pn0 <= qn1 && qn0 <= pn1)
                    ++count;
            } else if (similar) {
                if (std::abs(Slope(p) - Slope(q)) <= 1 && std::abs((p[1] + p[3]) / 2 - (q[1] + q[3]) / 2) < 20 &&
                    pLo < qHi && qLo < pHi)
                    ++count;
            }
        }
    return count;
}

} // namespace

int IQAAutoCrop(IQAImage* image) {
    Trace(3, "IQAAutoCrop");
    if (image == nullptr || image->IQABits == nullptr || image->IQAWidth < 200 || image->IQAHeight < 200)
        return 0;
    const int w = image->IQAWidth, h = image->IQAHeight;
    // The smallest black run over eight samples; 0 when a sample reaches 100.
    auto border = [&](auto pixel) {
        int smallest = 100;
        for (int i = 0; i < 8; ++i) {
            int k = 0;
            while (k < 100 && pixel(i, k))
                ++k;
            if (k >= 100)
                return 0;
            smallest = std::min(smallest, k);
        }
        return smallest < 9 ? 0 : smallest;
    };
    const int rowStep = (h - 128) / 8, columnStep = (w - 128) / 8;
    int left = border([&](int i, int k) { return PixelAt(image, k, 64 + i * rowStep); });
    const int top = border([&](int i, int k) { return PixelAt(image, 64 + i * columnStep, k); });
    int right = border([&](int i, int k) { return PixelAt(image, w - 8 - k, 64 + i * rowStep); });
    const int bottom = border([&](int i, int k) { return PixelAt(image, 64 + i * columnStep, h - 8 - k); });
    left &= ~7;
    right &= ~7;
    if (left == 0 && top == 0 && right == 0 && bottom == 0)
        return 0;
    const int bpl = image->IQABytesPerLine;
    const int kept = bpl - left / 8 - right / 8;
    const int lines = h - top - bottom;
    if (kept <= 0 || lines <= 0)
        return 0;
    for (int y = 0; y < lines; ++y)
        std::memmove(image->IQABits + int64_t(y) * kept, image->IQABits + int64_t(top + y) * bpl + left / 8,
                     size_t(kept));
    image->IQAWidth = kept * 8;
    image->IQABytesPerLine = kept;
    image->IQAHeight = lines;
    return left + top + right + bottom;
}

int CleanDocument(int maxWidth, int maxHeight, int marginMode, IQAImage* image) {
    Trace(3, "CleanDocument");
    if (maxWidth < 1 || maxWidth > 10 || maxHeight < 1 || maxHeight > 10 || image->IQABits == nullptr)
        return 0;
    image->IQACenterSpeckles = 0;
    const int w = image->IQAWidth, h = image->IQAHeight;
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (marginMode == 1) {
        static const int kMargins[4][5] = {
            {200, 50, 50, 50, 25}, {240, 60, 60, 60, 30}, {300, 75, 75, 75, 37}, {600, 150, 150, 150, 75}};
        for (const auto& m : kMargins)
            if (std::abs(image->IQAXResolution - m[0]) <= 10) {
                x0 = m[1];
                y0 = m[2];
                x1 = w - m[3];
                y1 = h - m[4];
                break;
            }
    }
    const int cx0 = w / 3, cx1 = 2 * w / 3;
    const int cy0 = image->IQAYResolution / 2, cy1 = h - image->IQAYResolution / 2;
    int64_t count = 0, centre = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = image->IQABits + int64_t(y) * image->IQABytesPerLine;
        for (int x = x0; x < x1; ++x) {
            if (row[x >> 3] == 0) {
                // White bytes up to the next with ink, or past the searched columns, at once.
                x = int(NextInkByte(row, (x >> 3) + 1, (x1 - 1) >> 3)) * 8 - 1;
                continue;
            }
            if (!(row[x >> 3] & (0x80 >> (x & 7))))
                continue;
            Box b{x, x, y, y};
            while (b.right + 1 < x1 && Pixel(image, b.right + 1, y))
                ++b.right;
            Grow(image, b, x0, y0, x1, y1, maxWidth, maxHeight);
            if (b.right - b.left < maxWidth && b.bottom - b.top < maxHeight) {
                for (int yy = b.top; yy <= b.bottom; ++yy)
                    for (int xx = b.left; xx <= b.right; ++xx)
                        SetWhite(image, xx, yy);
                const int area = (b.right - b.left + 1) * (b.bottom - b.top + 1);
                count += area;
                if (b.left >= cx0 && b.right < cx1 && b.top >= cy0 && b.bottom < cy1)
                    centre += area;
            }
            x = b.right;
        }
    }
    image->IQACenterSpeckles = static_cast<int32_t>(centre);
    Trace(3, "Speckles %d CS %d", static_cast<int>(count), static_cast<int>(centre));
    return static_cast<int>(count);
}

int VerifyCheckSize(IQAImage* image) {
    if (image->IQAXResolution < 10)
        image->IQAXResolution = 200;
    if (image->IQAYResolution < 10)
        image->IQAYResolution = 200;
    const int64_t w = (int64_t(image->IQAWidth) * 10 + image->IQAXResolution / 20) / image->IQAXResolution;
    const int64_t h = (int64_t(image->IQAHeight) * 10 + image->IQAYResolution / 20) / image->IQAYResolution;
    {
        std::lock_guard<std::mutex> lock(gSizesMutex);
        for (int i = 0; i < iStandardCheckSizes; ++i)
            if (std::llabs(w - iStandardCheckSizeArray[i][0]) <= iStandardCheckSizesError &&
                std::llabs(h - iStandardCheckSizeArray[i][1]) <= iStandardCheckSizesError)
                return i;
    }
    Trace(3, "NonStandard Document Size pstIQA -> IQAWidth %d, pstIQA -> IQAHeight %d", image->IQAWidth,
          image->IQAHeight);
    return -1;
}

int VerifySkew(int* slope, const IQAImage* image) {
    Trace(3, "VerifySkew");
    *slope = 0;
    const int h = image->IQAHeight, w = image->IQAWidth, bpl = image->IQABytesPerLine;
    if (bpl < 17)
        return 0;
    const int columns[3] = {8, bpl / 2, bpl - 8};
    int edge[3] = {-1, -1, -1};
    for (int row = h - 8; row > 64; --row) {
        int found = 0;
        for (int c = 0; c < 3; ++c)
            if (edge[c] < 0 && (image->IQABits[int64_t(row) * bpl + columns[c]] & 0xF0) != 0xF0) {
                edge[c] = row + 1;
                ++found;
            }
        if (found == 3 || (edge[0] >= 0 && edge[1] >= 0 && edge[2] >= 0))
            break;
    }
    // An edge not found counts as -1.
    Trace(3, "IQA Skew %d,%d,%d", h - edge[0], h - edge[1], h - edge[2]);
    bool straight = true;
    for (int e : edge)
        straight = straight && h - e >= -15 && h - e <= 15;
    if (straight)
        return 0;
    const int l = edge[0], r = edge[2];
    if (w > 200)
        *slope = std::min(255, std::abs(l - r) * 256 / (w - 128));
    if (h - l >= 65 && l >= 101)
        return h - l;
    if (h - r >= 65 && r >= 101)
        return h - r;
    if (std::abs(l - r) < 17)
        return 0;
    return std::abs(l - r);
}

int IQAFindShortLines(int skew, const IQAImage* image, LineTable& lines) {
    if (lines.count != 0)
        return skew;
    Trace(3, "IQAFindShortLines");
    const int w = image->IQAWidth, h = image->IQAHeight, xr = image->IQAXResolution;
    if (xr <= 0)
        return skew;
    const Axis a{image, false};
    for (int x = xr; x < w - xr / 2; x += std::max(1, xr / 2)) {
        for (int y = 64; y < h - 64 && lines.count < 20; ++y) {
            if (!Pixel(image, x, y))
                continue;
            int lx, ly, rx, ry;
            Follow(a, x, y, -1, 4, 8, w, 21, h - 21, lx, ly);
            Follow(a, x, y, 1, 4, 0, w - 8, 21, h - 21, rx, ry);
            if (rx - lx >= xr && (skew != 0 || std::abs(ly - ry) < 16)) {
                bool merged = false;
                for (int i = 0; i < lines.count && !merged; ++i) {
                    int* s = lines.coors[i];
                    if (std::abs(s[0] - lx) <= 4 && std::abs(s[1] - ly) <= 4) {
                        if (rx > s[2])
                            s[2] = rx, s[3] = ry;
                        merged = true;
                    }
                }
                for (int i = 0; i < lines.count && !merged; ++i) {
                    int* s = lines.coors[i];
                    if (std::abs(s[2] - rx) <= 4 && std::abs(s[3] - ry) <= 4) {
                        if (lx < s[0])
                            s[0] = lx, s[1] = ly;
                        merged = true;
                    }
                }
                for (int i = 0; i < lines.count && !merged; ++i) {
                    int* s = lines.coors[i];
                    if (std::abs(s[2] - lx) <= 9 && std::abs(s[3] - ly) <= 2) {
                        s[2] = rx;
                        s[3] = ry;
                        merged = true;
                    }
                }
                if (!merged) {
                    int* s = lines.coors[lines.count++];
                    s[0] = lx, s[1] = ly, s[2] = rx, s[3] = ry;
                }
                y += 32;
            }
            y += 2;
        }
    }
    int straight = 0;
    for (int i = 0; i < lines.count; ++i) {
        const int* s = lines.coors[i];
        if (std::abs(s[1] - s[3]) <= (s[2] - s[0]) * 4 / xr)
            ++straight;
    }
    return straight > 2 ? 0 : skew;
}

int VerifyCorners(int* topLeft, int* topRight, int* bottomLeft, int* bottomRight, const IQAImage* image) {
    Trace(3, "VerifyCorners");
    const int w = image->IQAWidth, h = image->IQAHeight;
    // Each walk within the image: the right corners need k below w - 8, the bottom ones below h - 8.
    auto corner = [&](int kx, int ky, auto at) {
        int k = 8;
        while (k < kx && k < ky && at(k))
            ++k;
        return k == 8 ? 0 : k;
    };
    *topLeft = corner(w, h, [&](int k) { return Pixel(image, k, k); });
    *topRight = corner(w - 8, h, [&](int k) { return Pixel(image, w - 8 - k, k); });
    *bottomLeft = corner(w, h - 8, [&](int k) { return Pixel(image, k, h - 8 - k); });
    *bottomRight = corner(w - 8, h - 8, [&](int k) { return Pixel(image, w - 8 - k, h - 8 - k); });
    const int largest = std::max(std::max(*topLeft, *topRight), std::max(*bottomLeft, *bottomRight));
    if (largest > 16)
        Trace(3, "Corners %d,%d,%d,%d", *topLeft, *topRight, *bottomLeft, *bottomRight);
    return largest;
}

int IQAFindSolidLine(const IQAImage* image) {
    Trace(3, "IQAFindSolidLine");
    const int bpl = image->IQABytesPerLine;
    if (bpl < 5)
        return 0;
    for (int y = 64; y < image->IQAHeight - 64; ++y) {
        const uint8_t* row = image->IQABits + int64_t(y) * bpl;
        bool solid = true;
        for (int i = 2; i <= bpl - 3 && solid; ++i)
            solid = row[i] == 0xFF;
        if (solid)
            return y;
    }
    return 0;
}

int IQADoubleTopEdge(const IQAImage* image) {
    Trace(3, "IQADoubleTopEdge");
    const int w = image->IQAWidth, h = image->IQAHeight;
    if (w < 128 || h < 100)
        return 1;
    int edges[16];
    int sum = 0;
    for (int i = 0; i < 16; ++i) {
        const int x = i * (w - 128) / 15 + 64;
        int y = 8;
        while (y < h && Pixel(image, x, y))
            ++y;
        edges[i] = y;
        sum += y;
    }
    const int mean = sum / 16;
    int uneven = 0;
    for (int e : edges)
        uneven += std::abs(e - mean) > 16;
    if (uneven < 2)
        return 0;
    if (const int logs = KELDGetParam(117); logs > 0 && (logs & micr::kVerifyLogBit) != 0) {
        char line[256];
        std::snprintf(line, sizeof line, "IQADoubleTopEdge %d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", edges[0],
                      edges[1], edges[2], edges[3], edges[4], edges[5], edges[6], edges[7], edges[8], edges[9],
                      edges[10], edges[11], edges[12], edges[13], edges[14], edges[15]);
        LogFile(line);
    }
    return 2;
}

int IQAStreaks(const IQAImage* image) {
    const int w = image->IQAWidth, h = image->IQAHeight;
    int bits = 0;
    const std::vector<Segment> across = StreakPass(image, false);
    int halfWidth = 0, steep = 0, flat = 0;
    for (const auto& s : across) {
        halfWidth += s[2] - s[0] > w / 2;
        const int slope = Slope(s);
        steep += slope < -4 || slope > 4;
        flat += slope >= -1 && slope <= 1;
    }
    if (halfWidth > 5)
        bits |= 0x1;
    if (CountPairs(across, true, false) > 3)
        bits |= 0x2;
    if (CountPairs(across, false, true) > 3)
        bits |= 0x4;
    if (steep > 2 && flat > 2)
        bits |= 0x8;
    const std::vector<Segment> down = StreakPass(image, true);
    if (CountPairs(down, true, false) > 3)
        bits |= 0x10;
    if (CountPairs(down, false, true) > 3)
        bits |= 0x20;
    for (const auto& s : down) {
        // Segments hold (top y, x, bottom y, x) here.
        const int length = s[2] - s[0], slope = Slope(s);
        if (length * 10 > h * 9 && s[1] > 200 && s[1] < w - 200 && s[3] > 200 && s[3] < w - 200)
            bits |= 0x40;
        if (length * 2 > h && (slope < -3 || slope > 3))
            bits |= 0x80;
    }
    return bits;
}

namespace {

// Black pixels of any rectangle in constant time: the counts above and left of each point, made
// the first time a box is measured. Images too large for the table are counted pixel by pixel.
class DarkCounts {
public:
    explicit DarkCounts(const IQAImage* image) : m_Image(image) {}

    // Black pixels of the rectangle, both corners included.
    int64_t In(int left, int top, int right, int bottom) {
        if (!m_Built)
            Build();
        if (m_Sums.empty()) {
            int64_t n = 0;
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x)
                    n += Pixel(m_Image, x, y);
            return n;
        }
        const size_t stride = size_t(m_Image->IQAWidth) + 1;
        auto at = [&](int x, int y) { return int64_t(m_Sums[size_t(y) * stride + size_t(x)]); };
        return at(right + 1, bottom + 1) - at(left, bottom + 1) - at(right + 1, top) + at(left, top);
    }

private:
    void Build() {
        m_Built = true;
        const int w = m_Image->IQAWidth, h = m_Image->IQAHeight;
        if (int64_t(w + 1) * (h + 1) >= int64_t(UINT32_MAX))
            return;
        const size_t stride = size_t(w) + 1;
        try {
            m_Sums.assign(stride * (size_t(h) + 1), 0);
        } catch (const std::bad_alloc&) {
            m_Sums.clear();
            return;
        }
        for (int y = 0; y < h; ++y) {
            uint32_t row = 0;
            for (int x = 0; x < w; ++x) {
                row += Pixel(m_Image, x, y);
                m_Sums[(size_t(y) + 1) * stride + size_t(x) + 1] = m_Sums[size_t(y) * stride + size_t(x) + 1] + row;
            }
        }
    }

    const IQAImage* m_Image;
    bool m_Built = false;
    std::vector<uint32_t> m_Sums;
};

// Whether a line of pixels (one column or one row, both ends included) is black on at least half
// its length plus one, as the push-out measures the lines beside a box.
bool MostlyBlack(const IQAImage* image, int left, int top, int right, int bottom) {
    int black = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            black += Pixel(image, x, y);
    return black >= std::max(right - left, bottom - top) / 2 + 1;
}

} // namespace

int IQATestBlob(int leastWidth, int leastHeight, int widthLimit, int heightLimit, const IQAImage* image) {
    const int w = image->IQAWidth, h = image->IQAHeight;
    if (leastWidth <= 0)
        leastWidth = 4;
    if (leastHeight <= 0)
        leastHeight = 4;
    widthLimit = std::min(widthLimit, w);
    heightLimit = std::min(heightLimit, h);
    const int stepX = std::max(1, leastWidth / 2), stepY = std::max(1, leastHeight / 2);
    int floor = 64, count = 0;
    auto black = [image](int x, int y) { return Pixel(image, x, y); };
    DarkCounts counts(image);
    for (int y = 64; y < h - leastHeight - 64;) {
        int nextY = y + stepY;
        for (int x = 64; x < w - leastWidth - 64;) {
            if (!black(x, y)) {
                x += stepX;
                continue;
            }
            Box b{x, x, y, y};
            bool growing = true, counted = false;
            while (growing && b.right - b.left < widthLimit && b.bottom - b.top < heightLimit) {
                if (b.left > 64 && b.top > floor && black(b.left - 1, b.top - 1)) {
                    --b.left, --b.top;
                } else if (b.right < w - 64 && b.bottom < h - 64 && black(b.right + 1, b.bottom + 1)) {
                    ++b.right, ++b.bottom;
                } else if (b.left > 64 && b.bottom < h - 64 && black(b.left - 1, b.bottom + 1)) {
                    --b.left, ++b.bottom;
                } else if (b.right < w - 64 && b.top > floor && black(b.right + 1, b.top - 1)) {
                    ++b.right, --b.top;
                } else if (b.right < w - 64 && MostlyBlack(image, b.right + 1, b.top, b.right + 1, b.bottom)) {
                    // Right alone and down alone onto a mostly black line as well: a diagonal step
                    // widens and heightens the box together, so a wide, low area would reach the
                    // height limit first.
                    ++b.right;
                } else if (b.bottom < h - 64 && MostlyBlack(image, b.left, b.bottom + 1, b.right, b.bottom + 1)) {
                    ++b.bottom;
                } else {
                    growing = false;
                    const int bw = b.right - b.left, bh = b.bottom - b.top;
                    if (bw > leastWidth / 2 && bh > leastHeight / 2) {
                        const int64_t dark = counts.In(b.left, b.top, b.right, b.bottom);
                        if (dark * 2 > int64_t(bw) * bh) {
                            auto columnCount = [&](int cx) { return int(counts.In(cx, b.top, cx, b.bottom)); };
                            auto rowCount = [&](int ry) { return int(counts.In(b.left, ry, b.right, ry)); };
                            Box n = b;
                            if (b.left > 64 && columnCount(b.left - 1) >= bh / 2 + 1)
                                --n.left;
                            if (b.right < w - 64 && columnCount(b.right + 1) >= bh / 2 + 1)
                                ++n.right;
                            if (b.top > floor && rowCount(b.top - 1) >= bw / 2 + 1)
                                --n.top;
                            if (b.bottom < h - 64 && rowCount(b.bottom + 1) >= bw / 2 + 1)
                                ++n.bottom;
                            growing = n.left != b.left || n.right != b.right || n.top != b.top ||
                                      n.bottom != b.bottom;
                            b = n;
                        }
                    }
                    // Counted in the pass where the diagonal growth stalled, when its size is in range.
                    const int nw = b.right - b.left, nh = b.bottom - b.top;
                    if (nw >= leastWidth && nw < widthLimit && nh >= leastHeight && nh < heightLimit) {
                        ++count;
                        counted = true;
                        break;
                    }
                }
            }
            if (counted) {
                floor = b.bottom;
                nextY = b.bottom + 1;
                break;
            }
            x = b.right + 1;
        }
        y = nextY;
    }
    return count;
}

int IQADensity(const IQAImage* image) {
    const int64_t pixels = int64_t(image->IQAWidth) * image->IQAHeight;
    if (pixels <= 0 || image->IQABits == nullptr)
        return -1;
    const int64_t bytes = int64_t(image->IQABytesPerLine) * image->IQAHeight;
    int64_t black = 0;
    int64_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, image->IQABits + i, 8);
        // The bits of the word counted in place: pairs, nibbles, bytes, then the bytes summed.
        word -= (word >> 1) & 0x5555555555555555ull;
        word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
        word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        black += int64_t((word * 0x0101010101010101ull) >> 56);
    }
    for (; i < bytes; ++i)
        black += __builtin_popcount(image->IQABits[i]);
    return static_cast<int>(black * 100 / pixels);
}

int VerifyEndorsement(int firstLine, int lineLimit, int markSize, int wanted, const IQAImage* image) {
    Trace(3, "VerifyEndorsement");
    const int w = image->IQAWidth, h = image->IQAHeight;
    const int limit = markSize + 4;
    const int lastLine = std::min(lineLimit, h);
    firstLine = std::max(firstLine, 0);
    int count = 0;
    for (int x = 50; x < w - 50 && count < wanted; ++x) {
        for (int y = firstLine; y < lastLine && count < wanted; ++y) {
            if (!Pixel(image, x, y))
                continue;
            Box b{x, x, y, y};
            Grow(image, b, 0, 0, w, h, limit, limit);
            const int bw = b.right - b.left, bh = b.bottom - b.top;
            if (bw < limit && bh < limit && bw > 2 && bh >= markSize / 2)
                ++count;
            if (b.right + 1 >= w - 50)
                break;
            x = b.right + 1;
            y = b.bottom + 1;
        }
    }
    if (count >= wanted)
        return wanted;
    Trace(3, "VerifyEndorsement");
    for (int y = firstLine; y < lastLine; ++y) {
        int dark = 0, first = -1, last = -1;
        for (int x = 50; x < w - 50; x += 4)
            if (Pixel(image, x, y)) {
                ++dark;
                if (first < 0)
                    first = x;
                last = x;
            }
        if (dark < 16)
            continue;
        Box b{first, last, y, y};
        Grow(image, b, 0, 0, w, h, INT_MAX, limit);
        const int bh = b.bottom - b.top;
        if (bh >= markSize - 4 && bh <= markSize + 4 && limit > 0) {
            const int marks = (last - first) / limit;
            if (marks >= wanted)
                return marks;
        }
        y = b.bottom;
    }
    return 0;
}

const std::array<int16_t, 256> TanAngle10th = [] {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<int16_t>(std::ceil(std::atan(i / 256.0) * 1800.0 / M_PI - 1e-9));
    return table;
}();

} // namespace brm::iqa

using namespace brm::iqa;

BRM_IQA_EXPORT int VerifyMICRQuality(const char* codeLine, const char* ocrLine, const char* confidences) {
    if (codeLine == nullptr || ocrLine == nullptr || confidences == nullptr || std::strlen(codeLine) < 8)
        return 1;
    const int mask = iVerifiedMask;
    const int rejects = static_cast<int>(std::count(codeLine, codeLine + std::strlen(codeLine), '@'));
    if (mask & 0x1) {
        brm::Trace(3, "VerifyMICRQuality - Not Fixed");
        return rejects < 3 ? 2 : 1;
    }
    if (rejects > 0) {
        brm::Trace(3, "VerifyMICRQuality - Not Fixed");
        return 1;
    }
    if (mask & 0x10) {
        brm::Trace(3, "VerifyMICRQuality - VerifedReviewed");
        return 3;
    }
    const size_t n = std::strlen(confidences), optical = std::strlen(ocrLine);
    if (mask & 0x100) {
        int low = 0;
        for (size_t i = 0; i < n; ++i)
            if (confidences[i] < '3' && !(confidences[i] == '2' && i < optical && ocrLine[i] == ' '))
                ++low;
        return low < 3 ? 10 : 9;
    }
    int grade = 8 - ((mask & 0x2) != 0) - ((mask & 0x4) != 0) - ((mask & 0x8) != 0) - 2 * ((mask & 0x20) != 0);
    int penalty = 0;
    for (size_t i = 0; i < n; ++i)
        penalty += (confidences[i] < '3') + (confidences[i] < '2');
    grade = std::max(4, grade - penalty / 4);
    brm::Trace(3, "VerifyMICRQuality(%d)", grade);
    return grade;
}

BRM_IQA_EXPORT int SetStandardCheckSizes(int count, const int* widths, const int* heights, int error) {
    std::lock_guard<std::mutex> lock(gSizesMutex);
    iStandardCheckSizesError = error;
    iStandardCheckSizes = 0;
    if (count < 1 || count > 32 || widths == nullptr || heights == nullptr)
        return -552;
    for (int i = 0; i < count; ++i) {
        iStandardCheckSizeArray[i][0] = widths[i];
        iStandardCheckSizeArray[i][1] = heights[i];
    }
    iStandardCheckSizes = count;
    return 0;
}

BRM_IQA_EXPORT int SetStandardCheckSizeIndex(int count, int index, int width, int height, int error) {
    brm::Trace(3, "SetStandardCheckSizes");
    std::lock_guard<std::mutex> lock(gSizesMutex);
    iStandardCheckSizesError = error;
    iStandardCheckSizes = 0;
    if (count < 0 || count > 32 || index < 0 || index > 31)
        return -552;
    iStandardCheckSizeArray[index][0] = width;
    iStandardCheckSizeArray[index][1] = height;
    iStandardCheckSizes = count;
    return 0;
}

namespace {

// Width, height and horizontal resolution of a stored image's first page; false when unreadable.
bool StoredSize(const char* name, int& width, int& height, int& resolution) {
    const int fd = brm::OpenRegularFile(name, UINT64_MAX);
    if (fd < 0)
        return false;
    brm::tiff::Input input;
    input.fd = fd;
    DecompressionRecord r{};
    r.iFile = fd;
    bool ok = brm::tiff::ReadTiffHeaderFrom(input, &r, 1) == 0;
    if (!ok) {
        r = DecompressionRecord{};
        r.iFile = fd;
        ok = brm::tiff::ReadColorHeaderFrom(input, &r) == 0;
    }
    ::close(fd);
    width = static_cast<int>(r.uiWidth);
    height = static_cast<int>(r.uiHeight);
    resolution = static_cast<int>(r.uiImageDpiX);
    return ok;
}

int CompareSizes(int w1, int h1, int w2, int h2, int resolution, int tolerance) {
    const int64_t pixels = std::max<int64_t>(10, int64_t(tolerance) * resolution / 10);
    if (std::llabs(int64_t(w1) - w2) > pixels)
        return 1;
    if (std::llabs(int64_t(h1) - h2) > pixels)
        return 2;
    return 0;
}

} // namespace

BRM_IQA_EXPORT int IQAVerifySizeDocument(const KELDMemImage* first, const char* firstName,
                                         const KELDMemImage* second, const char* secondName, int tolerance) {
    if (first != nullptr && second != nullptr)
        return CompareSizes(first->width, first->height, second->width, second->height, first->resolution,
                            tolerance);
    if (firstName == nullptr || secondName == nullptr || firstName[0] == 0 || secondName[0] == 0)
        return -552;
    int w1, h1, r1, w2, h2, r2;
    if (!StoredSize(firstName, w1, h1, r1) || !StoredSize(secondName, w2, h2, r2))
        return -552;
    return CompareSizes(w1, h1, w2, h2, r1, tolerance);
}
