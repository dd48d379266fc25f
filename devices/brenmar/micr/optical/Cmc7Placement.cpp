// CMC-7 character re-placement: doubtful or missed characters measured again at columns taken from
// their neighbours or from the light gaps of the line, the last pass with a changed threshold.
#include "Cmc7Reader.h"

#include "ParamStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brm::micr::cmc7 {

namespace {

bool Firm(const CMC7CharRecord& r) { return r.cChar != '@' && Quality(r) >= 4; }

int Place(const Band& band, int index, int start, int top, int bottom, int threshold) {
    return FindCharPosition(band.pixels, band.width, band.height, index, start, top, bottom, band.counts, threshold,
                            band.scale);
}

} // namespace

void BackwardGapPass(const Band& band, int count) {
    const Columns col{band.counts, band.width};
    const int W = iMAX_CHAR_WIDTH;
    bool open = false;
    int runLeft = 0, runRight = 0, e = 0;
    for (int i = 0; i < count; ++i) {
        const CMC7CharRecord& rec = stCharacters[i];
        if (!Bad(rec)) {
            open = false;
            continue;
        }
        if (!open) {
            open = true;
            runLeft = rec.iLeft;
        }
        e = i;
        runRight = rec.iRight;
        const int distance = i + 1 < count ? stCharacters[i + 1].iLeft - rec.iLeft : 100;
        if (distance <= W + iWHITE_GAP)
            continue;
        for (int c = runRight + iWHITE_GAP; c > runLeft && e >= 0; --c) {
            if (col[c] > band.threshold) {
                Place(band, e, c - W, band.top, band.bottom, band.threshold);
                c = stCharacters[e].cChar == '@' ? runLeft : stCharacters[e].iLeft - 2;
                --e;
            }
        }
        open = false;
    }
}

void ForwardGapPass(const Band& band, int count) {
    const Columns col{band.counts, band.width};
    const int s6 = 6 * band.scale;
    const int p216 = brm::KELDGetParam(216);
    bool open = false;
    int first = 0, runLeft = 0, runRight = 0;
    for (int i = 0; i < count; ++i) {
        const bool bad = Bad(stCharacters[i]);
        if (bad) {
            if (!open) {
                open = true;
                first = i;
                runLeft = stCharacters[i].iLeft;
            }
            runRight = stCharacters[i].iRight;
            if (i != count - 1)
                continue;
        } else if (!open) {
            continue;
        }
        const int kept = BLACK_MAX;
        for (int attempt = 0; attempt < 3; ++attempt) {
            bool last = false;
            const int a = FindPixelsPerColumn(band.pixels, band.width, band.height, band.top, runLeft, band.bottom,
                                              runLeft + 34, BLACK_MAX, band.counts) /
                          34;
            if (a <= 8 && BLACK_MAX >= p216)
                BLACK_MAX += 16;
            else if (a < 8 || BLACK_MAX > p216)
                last = true;
            else
                BLACK_MAX -= 16;
            const int total = FindPixelsPerColumn(band.pixels, band.width, band.height, band.top, runLeft,
                                                  band.bottom, runRight, BLACK_MAX, band.counts);
            const int T2 = std::max(runRight > runLeft ? total / (runRight - runLeft) : 0, iMIN_AVG_PIXELS);
            int j = first;
            for (int c = runLeft - s6; c + 25 < runRight + s6 && j < kRecords; ++c) {
                if (col[c] >= T2) {
                    Place(band, j, c, band.top, band.bottom, T2);
                    c = stCharacters[j].cChar == '@' ? runRight + 20 : stCharacters[j].iRight + 2;
                    ++j;
                }
            }
            if (!Bad(stCharacters[first]) || last)
                break;
        }
        BLACK_MAX = kept;
        open = false;
    }
}

} // namespace brm::micr::cmc7

using namespace brm::micr::cmc7;

extern "C" {

int FindCharPosition(const unsigned char* pixels, int width, int height, int index, int start, int top, int bottom,
                     int* counts, int threshold, int scale) {
    brm::micr::MicrEntry entry;
    const int W = iMAX_CHAR_WIDTH;
    int s = start;
    if (pixels == nullptr || counts == nullptr || index < 0 || index >= kRecords || scale < 1 || s < 1 ||
        s + W + 4 * scale > width || bottom - top > iMAX_CHAR_HEIGHT + 19 * scale || top < 0 || bottom >= height ||
        top >= bottom)
        return 0;
    CMC7CharRecord& rec = stCharacters[index];
    const int T = threshold;
    FindPixelsPerColumn(pixels, width, height, top, s, bottom, s + W + 4 * scale, BLACK_MAX, counts);
    const Columns col{counts, width};
    std::memset(rec.iPeaks, 0, sizeof rec.iPeaks);
    std::memset(rec.iEdges, 0, sizeof rec.iEdges);
    std::memset(rec.iMgntd, 0, sizeof rec.iMgntd);
    int E = 0, P = 0;
    for (int c = s; c < s + W && E < 8; ++c)
        if (col[c - 1] < T && T <= col[c])
            rec.iEdges[E++] = c - s;
    for (int c = s; c < s + W; ++c) {
        if (P < 8 && col[c] >= col[c - 1] && col[c] > col[c + 1] && col[c] >= T) {
            if (P == 0)
                s = c;
            rec.iPeaks[P] = c - s;
            rec.iMgntd[P] = col[c - 1] + col[c] + col[c + 1];
            ++P;
        }
    }
    if (P != 7)
        return 0;
    for (int i = 0; i < 7; ++i) {
        if (rec.iPeaks[i] < rec.iPeaks[i + 1]) {
            int light = 0;
            for (int c = s + rec.iPeaks[i]; c < s + rec.iPeaks[i + 1]; ++c)
                light += col[c] < T;
            rec.iGaps[i] = light;
            rec.iPeaks[i] = rec.iPeaks[i + 1] - rec.iPeaks[i];
            rec.iEdges[i] = rec.iEdges[i + 1] - rec.iEdges[i];
        } else {
            rec.iPeaks[i] = 0;
        }
    }
    const int identified = IdentifyChar(index, 0, scale);
    rec.iShapeFlags = 0;
    if (!identified)
        return 0;
    rec.iShapeFlags = 8;
    rec.iLeft = s;
    rec.iRight = s + W;
    for (int c = s; c < s + W - 1; ++c) {
        if (col[c] + col[c - 1] >= 2 * T)
            break;
        rec.iLeft = c;
    }
    for (int c = s + W - 1; c > s; --c) {
        if (col[c] + col[c + 1] >= 2 * T)
            break;
        rec.iRight = c;
    }
    const int w = rec.iRight - rec.iLeft;
    if (w > iMIN_CHAR_WIDTH + 5 * scale && w < iMAX_CHAR_WIDTH + 12 * scale)
        rec.iShapeFlags |= 1;
    if (LightRun(col, rec.iLeft <= 8 * scale + 1 ? 0 : rec.iLeft - (8 * scale + 1), rec.iLeft, 8, 8, T))
        rec.iShapeFlags |= 2;
    if (LightRun(col, rec.iRight + 10 > width ? width - 9 : rec.iRight + 1, rec.iRight + 10 * scale, 8 * scale,
                 8 * scale, T))
        rec.iShapeFlags |= 4;
    // Rows: the first and last band rows with enough dark pixels in the character's columns.
    rec.iTop = top;
    rec.iBottom = bottom;
    int firstRow = 0, lastRow = 0;
    const int first = std::max(rec.iLeft, 0), end = std::min(rec.iRight + 1, width);
    if (first < end && CharacterRows(pixels, width, height, top, bottom, first, end, &firstRow, &lastRow) > 0) {
        rec.iTop = firstRow;
        rec.iBottom = lastRow;
    }
    HeightBit(rec);
    IdentifyChar(index, 0, scale);
    return rec.iShapeFlags;
}

int RetryFindCMC7Chars(const unsigned char* pixels, int width, int height, int count, int* counts, int threshold,
                       int scale) {
    brm::micr::MicrEntry entry;
    if (count <= 0 || count > kRecords || scale < 1)
        return count;
    const int low = iMIN_CHAR_WIDTH + 5 * scale, high = iMAX_CHAR_WIDTH + 12 * scale;
    int pitchSum = 0, pitchNumber = 0;
    for (int j = 0; j + 1 < count; ++j) {
        const int d = stCharacters[j + 1].iLeft - stCharacters[j].iLeft;
        if (d > low && d < high) {
            pitchSum += d;
            ++pitchNumber;
        }
    }
    const int pitch = pitchNumber ? pitchSum / pitchNumber : 1;
    long topSum = 0, bottomSum = 0;
    for (int j = 0; j < count; ++j) {
        topSum += stCharacters[j].iTop;
        bottomSum += stCharacters[j].iBottom;
    }
    const int top = int(topSum / count), bottom = int(bottomSum / count);
    auto place = [&](int index, int start, int t, int b) {
        FindCharPosition(pixels, width, height, index, start, t, b, counts, threshold, scale);
    };
    // The return mark can send the walk back; the step bound keeps a walk that would circle finite.
    int m = 0;
    for (int t = 0, steps = 0; t < count && steps < 16 * kRecords; ++t, ++steps) {
        if (t < 0)
            continue;
        const CMC7CharRecord& rec = stCharacters[t];
        if (Firm(rec)) {
            if (m > 0) {
                t = m;
                m = 0;
            }
            continue;
        }
        const int dl = t == 0 ? 0 : rec.iLeft - stCharacters[t - 1].iLeft;
        const int dr = t + 1 < kRecords ? stCharacters[t + 1].iLeft - rec.iLeft : 0;
        if (dl != 0 && dl < 50 * scale && Firm(stCharacters[t - 1])) {
            place(t, stCharacters[t - 1].iLeft + pitch - 4, top - 3, bottom + 3);
            if (m > 0) {
                t = m;
                m = 0;
            }
        } else if (dr != 0 && dr < 50 * scale) {
            if (Firm(stCharacters[t + 1])) {
                place(t, stCharacters[t + 1].iLeft - pitch - 4, top - 3 * scale, bottom + 3 * scale);
                if (t >= 1) {
                    if (m == 0)
                        m = t;
                    t -= 2;
                }
            } else if (m > 0) {
                t = m;
            }
        } else if (m > 0) {
            t = m;
            m = 0;
        }
    }
    return count;
}

} // extern "C"
