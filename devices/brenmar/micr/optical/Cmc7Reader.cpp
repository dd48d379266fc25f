// The optical CMC-7 reader frame: band location, the column and row counts, the main scan over the
// band's darkness profile and the result texts.
#include "Cmc7Reader.h"

#include "KeldState.h"
#include "ParamStore.h"
#include "Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
int32_t iMAX_MICR_AREA = 150;
int32_t iMAX_CHAR_HEIGHT = 45;
int32_t iMIN_CHAR_HEIGHT = 30;
int32_t iMAX_CHAR_WIDTH = 34;
int32_t iMIN_CHAR_WIDTH = 25;
int32_t iMIN_DARK_ROWS = 3;
int32_t iMIN_AVG_PIXELS = 3;
int32_t iWHITE_GAP = 8;
int32_t BLACK_MAX = 96;
CMC7CharRecord stCharacters[100];
}

namespace brm::micr::cmc7 {

namespace {

bool RangeRefused(const unsigned char* pixels, int width, int height, int firstRow, int firstColumn, int lastRow,
                  int endColumn) {
    return pixels == nullptr || width <= 0 || height <= 0 || firstRow < 0 || firstColumn < 0 ||
           firstColumn >= endColumn || endColumn > width || firstRow >= lastRow || lastRow >= height;
}

int ColumnsCounted(const unsigned char* pixels, int width, int firstRow, int firstColumn, int lastRow, int endColumn,
                   int threshold, int* counts) {
    std::fill(counts + firstColumn, counts + endColumn, 0);
    for (int r = firstRow; r <= lastRow; ++r) {
        const unsigned char* row = pixels + size_t(r) * size_t(width);
        for (int c = firstColumn; c < endColumn; ++c)
            counts[c] += row[c] < threshold;
    }
    int total = 0;
    for (int c = firstColumn; c < endColumn; ++c)
        total += counts[c];
    return total;
}

void Clear(CMC7CharRecord& record) {
    const char keep = record.cChar;
    record = CMC7CharRecord{};
    record.cChar = keep;
}

// Measures the candidate at w into record n; false when it has too few character rows.
bool Measure(const Band& band, int w, int n, bool* marked) {
    const int W = iMAX_CHAR_WIDTH, T = band.threshold;
    const Columns col{band.counts, band.width};
    CMC7CharRecord& rec = stCharacters[n];
    int firstRow = 0, lastRow = 0;
    const int rows = CharacterRows(band.pixels, band.width, band.height, band.top, band.bottom, w,
                                   std::min(w + W, band.width), &firstRow, &lastRow);
    Clear(rec);
    if (rows < 7)
        return false;
    int P = 0, E = 0;
    for (int c = w; c < w + W; ++c) {
        if (col[c] >= T) {
            if (rec.iLeft == 0)
                rec.iLeft = c;
            rec.iRight = c;
        }
        if (P < 8 && col[c] >= col[c - 1] && col[c] > col[c + 1] && col[c] >= T) {
            rec.iPeaks[P] = c - rec.iLeft;
            rec.iMgntd[P] = col[c - 1] + col[c] + col[c + 1];
            ++P;
        }
    }
    for (int c = w; c < w + W; ++c)
        if (E < 8 && col[c - 1] < T && T <= col[c])
            rec.iEdges[E++] = c;
    if (rec.iRight - rec.iLeft >= iMIN_CHAR_WIDTH && rec.iRight - rec.iLeft <= iMAX_CHAR_WIDTH) {
        rec.iShapeFlags |= 1;
        rec.iReadFlags |= 1;
    }
    if (LightRun(col, rec.iLeft < 10 ? 0 : rec.iLeft - 9, rec.iLeft, iWHITE_GAP, 8, T))
        rec.iShapeFlags |= 2;
    if (LightRun(col, rec.iRight + 10 > band.width ? band.width - 9 : rec.iRight + 1, rec.iRight + 10, 8, 8, T))
        rec.iShapeFlags |= 4;
    if (P == 7)
        rec.iShapeFlags |= 8;
    // With eight peaks found the slot after the last is past the table and reads 0.
    auto next = [](const int32_t* values, int i) { return i + 1 < 8 ? values[i + 1] : 0; };
    for (int i = 0; i < P; ++i) {
        if (next(rec.iPeaks, i) > rec.iPeaks[i]) {
            int light = 0;
            for (int c = rec.iLeft + rec.iPeaks[i]; c < rec.iLeft + rec.iPeaks[i + 1]; ++c)
                light += col[c] < T;
            rec.iGaps[i] = light;
            rec.iPeaks[i] = rec.iPeaks[i + 1] - rec.iPeaks[i];
            rec.iEdges[i] = next(rec.iEdges, i) - rec.iEdges[i];
        } else {
            rec.iPeaks[i] = 0;
        }
    }
    rec.iTop = firstRow;
    rec.iBottom = lastRow;
    IdentifyChar(n, 0, band.scale);
    if (rec.cChar == '@') {
        P = 0;
        for (int c = rec.iLeft - 1; c <= rec.iRight && P < 8; ++c) {
            if (col[c] > col[c - 1] && col[c] >= col[c + 1] && col[c] >= T) {
                rec.iPeaks[P] = c - rec.iLeft;
                rec.iMgntd[P] = col[c - 1] + col[c] + col[c + 1];
                ++P;
            }
        }
        for (int i = 0; i < P; ++i)
            rec.iPeaks[i] = next(rec.iPeaks, i) > rec.iPeaks[i] ? next(rec.iPeaks, i) - rec.iPeaks[i] : 0;
        IdentifyChar(n, 0, band.scale);
    }
    HeightBit(rec);
    if (rec.iShapeFlags != 31)
        *marked = true;
    return true;
}

int ReadChars(KELDMemImage* image) {
    BLACK_MAX = brm::KELDGetParam(216);
    for (CMC7CharRecord& record : stCharacters) {
        record = CMC7CharRecord{};
        record.cChar = '@';
    }
    if (image == nullptr || image->bitsPerPixel != 8 || (image->resolution != 300 && image->resolution != 600))
        return 0;
    const int scale = image->resolution == 600 ? 2 : 1;
    SetGeometry(scale);
    const int width = image->width, height = image->height;
    if (width <= iMAX_MICR_AREA || height <= iMAX_MICR_AREA)
        return 0;
    if (brm::TraceOn(2)) {
        char line[256];
        std::snprintf(line, sizeof line, "CMC7OCR Image Width = %d, Image Height = %d, Bits = %d, DPI = %d", width,
                      height, image->bitsPerPixel, image->resolution);
        brm::micr::HoldTrace(line);
    }
    const unsigned char* pixels = KeldPixels(image);
    int top = 0, bottom = 0;
    if (!FindTopBottomMICR(pixels, width, height, &top, &bottom, scale))
        return 0;
    std::vector<int> storage;
    try {
        storage.assign(size_t(width) + 1024, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int* counts = storage.data();
    const int total = FindPixelsPerColumn(pixels, width, height, top, 0, bottom, width, BLACK_MAX, counts);
    const Columns col{counts, width};
    const int q = (bottom - top) / 4;
    int L = 0, R = width;
    for (int c = 0; c < width && col[c] > q; ++c)
        L = c;
    for (int c = width - 1; c >= 1 && col[c] > q; --c)
        R = c;
    if (R - L <= 0)
        return 0;
    const int T = std::clamp(total / (R - L), iMIN_AVG_PIXELS, 2 * iMIN_AVG_PIXELS);
    Band band{pixels, width, height, top, bottom, scale, counts, T};
    const int W = iMAX_CHAR_WIDTH;
    int n = 0;
    bool marked = false;
    for (int w = L; w < R - W && n < kRecords;) {
        if (col[w] + col[w + 1] < 2 * T) {
            ++w;
            continue;
        }
        int dark = 0;
        for (int c = w; c < w + W; ++c)
            dark += col[c] + col[c + 1] >= 2 * T;
        if (dark < 6 || !Measure(band, w, n, &marked)) {
            ++w;
            continue;
        }
        const CMC7CharRecord& rec = stCharacters[n];
        if (rec.iRight - rec.iLeft > iMIN_CHAR_WIDTH / 2 && rec.iBottom - rec.iTop > iMIN_CHAR_HEIGHT / 2) {
            ++n;
            w = rec.iRight + 2;
        } else {
            ++w;
        }
    }
    if (marked)
        RetryFindCMC7Chars(pixels, width, height, n, counts, T, scale);
    BackwardGapPass(band, n);
    ForwardGapPass(band, n);
    return n;
}

} // namespace

char ConfidenceOf(const CMC7CharRecord& rec) {
    if (rec.cChar == '@')
        return '0';
    if (rec.iReadFlags == 127)
        return '4';
    const int v = rec.iReadFlags & 0x71;
    if (v == 0x41 || v == 0x21 || v == 0x11)
        return '3';
    if (v == 0x40 || v == 0x20 || v == 0x10)
        return '1';
    if (v != 0)
        return '2';
    if (rec.iShapeFlags == 31)
        return '4';
    if (rec.iShapeFlags == 29 || rec.iShapeFlags == 27)
        return '3';
    return (rec.iShapeFlags & 9) == 9 ? '2' : '1';
}

void TextCharacter(const CMC7CharRecord& rec, char& c, char& q) {
    c = rec.cChar;
    q = ConfidenceOf(rec);
    if (rec.cBarChar != '?' && rec.iBarCount >= 2) {
        if (rec.cBarChar != c && q < '4') {
            c = rec.cBarChar;
            q = '3';
        } else if (rec.cBarChar == c && q <= '2') {
            q = '3';
        }
    }
}

int CharacterRows(const unsigned char* pixels, int width, int height, int top, int bottom, int first, int end,
                  int* firstRow, int* lastRow) {
    std::vector<int> rows(size_t(std::max(bottom - top + 1, 1)), 0);
    FindPixelsPerRow(pixels, width, height, top, first, bottom, end, BLACK_MAX, rows.data());
    int found = 0;
    for (int r = 0; r <= bottom - top; ++r) {
        if (rows[size_t(r)] >= iMIN_DARK_ROWS) {
            if (found == 0)
                *firstRow = top + r;
            *lastRow = top + r;
            ++found;
        }
    }
    return found;
}

bool LightRun(const Columns& col, int from, int to, int limit, int wanted, int threshold) {
    int run = 0;
    for (int c = from; c < to && run < limit; ++c)
        run = col[c] < threshold ? run + 1 : 0;
    return run == wanted;
}

void HeightBit(CMC7CharRecord& record) {
    const int h = record.iBottom - record.iTop;
    const bool narrowSymbol = record.cChar != 0 && std::strchr("<;:=71", record.cChar) != nullptr;
    if ((h >= iMIN_CHAR_HEIGHT && h <= iMAX_CHAR_HEIGHT) ||
        (narrowSymbol && h >= iMIN_CHAR_HEIGHT - 2 && h <= iMAX_CHAR_HEIGHT))
        record.iShapeFlags |= 16;
}

void SetGeometry(int scale) {
    iMAX_MICR_AREA = 150 * scale;
    iMAX_CHAR_HEIGHT = 45 * scale;
    iMIN_CHAR_HEIGHT = 30 * scale;
    iMAX_CHAR_WIDTH = 34 * scale;
    iMIN_CHAR_WIDTH = 25 * scale;
    iMIN_DARK_ROWS = 3 * scale;
    iMIN_AVG_PIXELS = 3 * scale;
    iWHITE_GAP = 8 * scale;
}

int Quality(const CMC7CharRecord& record) { return __builtin_popcount(unsigned(record.iShapeFlags) & 31u); }

int Agreement(const CMC7CharRecord& record) { return __builtin_popcount(unsigned(record.iReadFlags) & 0x70u); }

bool Bad(const CMC7CharRecord& record) { return record.cChar == '@' || Agreement(record) == 0; }

} // namespace brm::micr::cmc7

using namespace brm::micr::cmc7;

extern "C" {

int FindPixelsPerColumn(const unsigned char* pixels, int width, int height, int firstRow, int firstColumn,
                        int lastRow, int endColumn, int threshold, int* counts) {
    brm::micr::MicrEntry entry;
    if (counts == nullptr || threshold < 0 || threshold > 192 ||
        RangeRefused(pixels, width, height, firstRow, firstColumn, lastRow, endColumn))
        return 0;
    return ColumnsCounted(pixels, width, firstRow, firstColumn, lastRow, endColumn, threshold, counts);
}

int FindPixelsPerRow(const unsigned char* pixels, int width, int height, int firstRow, int firstColumn, int lastRow,
                     int endColumn, int threshold, int* counts) {
    brm::micr::MicrEntry entry;
    if (counts == nullptr || threshold < 0 || threshold > BLACK_MAX ||
        RangeRefused(pixels, width, height, firstRow, firstColumn, lastRow, endColumn))
        return 0;
    int total = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        const unsigned char* row = pixels + size_t(r) * size_t(width);
        int dark = 0;
        for (int c = firstColumn; c < endColumn; ++c)
            dark += row[c] < threshold;
        counts[r - firstRow] = dark;
        total += dark;
    }
    return total;
}

int FindAveragePixelsPerColumn(const unsigned char* pixels, int width, int height, int firstRow, int firstColumn,
                               int lastRow, int endColumn, int threshold, const int* counts) {
    brm::micr::MicrEntry entry;
    if (counts == nullptr || threshold < 0 || threshold > 192 ||
        RangeRefused(pixels, width, height, firstRow, firstColumn, lastRow, endColumn))
        return 0;
    int number = 0, sum = 0;
    for (int c = firstColumn; c < endColumn; ++c) {
        if (counts[c] != 0) {
            ++number;
            sum += counts[c];
        }
    }
    return number == 0 ? 0 : (number + sum - 1) / number;
}

int FindTopBottomMICR(const unsigned char* pixels, int width, int height, int* top, int* bottom, int scale) {
    brm::micr::MicrEntry entry;
    const int A = iMAX_MICR_AREA, H = iMAX_CHAR_HEIGHT;
    if (pixels == nullptr || top == nullptr || bottom == nullptr || width <= 0 || height <= A || A <= 0 || scale < 1)
        return 0;
    // Rows counted upwards from the bottom edge; rows beyond the searched area read as 0.
    std::vector<int> D(size_t(A) + 1, 0);
    for (int r = 0; r <= A; ++r) {
        const unsigned char* row = pixels + size_t(height - 1 - r) * size_t(width);
        int dark = 0;
        for (int c = 0; c < width; ++c)
            dark += row[c] < BLACK_MAX;
        D[size_t(r)] = dark;
    }
    auto d = [&](int r) { return r >= 0 && r <= A ? D[size_t(r)] : 0; };
    long sum = 0;
    for (int r = 18 * scale; r < A; ++r)
        sum += d(r);
    const int m = std::max(1, int(sum / A));
    std::vector<int> S(size_t(A) + 1, 0);
    for (int r = 18 * scale; r <= A - H - 1; ++r) {
        if (d(r) < m)
            continue;
        int count = 0, score = 0;
        for (int s = 0; s < H; ++s) {
            if (d(r + s) >= m) {
                ++count;
                score += d(r + s);
            }
        }
        S[size_t(r)] = count >= 25 * scale ? score : 0;
    }
    auto score = [&](int r) { return r >= 0 && r <= A ? S[size_t(r)] : 0; };
    int lo = 0, hi = 0;
    auto search = [&](int from, int to) {
        for (int r = from; r < to; ++r) {
            if (score(r) > 0) {
                if (lo == 0)
                    lo = r;
                hi = r + 38 * scale;
            }
        }
    };
    search(30 * scale, 110 * scale);
    if (hi - lo < iMIN_CHAR_HEIGHT) {
        lo = hi = 0;
        search(18 * scale, 188 * scale);
    }
    for (int r = lo; r < hi; ++r) {
        if (d(r) + d(r + 1) > 2 * m)
            break;
        lo = r;
    }
    for (int r = lo, run = 0; r < hi; ++r) {
        run = d(r) + d(r + 1) > 2 * m ? 0 : run + 1;
        if (run == 10) {
            hi = r - 9;
            break;
        }
    }
    for (int r = hi; r > lo; --r) {
        if (d(r) + d(r - 1) > 2 * m)
            break;
        hi = r;
    }
    const int t = height - 1 - hi, b = height - 1 - lo;
    if (t <= 0 || b <= 0 || b >= height || b - t < iMIN_CHAR_HEIGHT)
        return 0;
    *top = t;
    *bottom = b;
    return 1;
}

int FindCMC7Chars(KELDMemImage* image) {
    brm::micr::MicrEntry entry;
    return ReadChars(image);
}

int FindCMC7MicrMem(KELDMemImage* image, char* codeLine, char* confidence) {
    brm::micr::MicrEntry entry;
    if (codeLine == nullptr || confidence == nullptr)
        return 0;
    std::memset(codeLine, 0, kTextSize);
    std::memset(confidence, 0, kTextSize);
    const int n = ReadChars(image);
    int o = 0;
    for (int j = 0; j < n && j < kTextSize - 1; ++j) {
        CheckCMC7Barcode(j, image);
        const CMC7CharRecord& rec = stCharacters[j];
        if (j > 0 && rec.iLeft - stCharacters[j - 1].iLeft > 2 * iMAX_CHAR_WIDTH && o < kTextSize - 1) {
            codeLine[o] = ' ';
            confidence[o++] = '3';
        }
        if (o >= kTextSize - 1)
            break;
        char c, q;
        TextCharacter(rec, c, q);
        codeLine[o] = c;
        confidence[o++] = q;
    }
    return 0;
}

} // extern "C"
