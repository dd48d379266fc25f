// The CMC-7 bar check, which reads single pixel rows through a character like a bar code, and the
// merge of the magnetic CMC-7 code line with the optical one.
#include "Cmc7Reader.h"

#include "ParamStore.h"
#include "Verify.h"

#include <algorithm>
#include <cstring>

namespace brm::micr::cmc7 {

namespace {

int32_t gCount = 0;

// Light outside the image.
bool Dark(const unsigned char* pixels, int width, int height, int x, int y) {
    return x >= 0 && x < width && y >= 0 && y < height && pixels[size_t(y) * size_t(width) + size_t(x)] < BLACK_MAX;
}

// Grey values of row y strictly between two columns, read inside the image.
long Lightness(const unsigned char* pixels, int width, int height, int y, int from, int to) {
    long sum = 0;
    if (y < 0 || y >= height)
        return 0;
    for (int x = std::max(from + 1, 0); x < to && x < width; ++x)
        sum += pixels[size_t(y) * size_t(width) + size_t(x)];
    return sum;
}

// The character one pixel row spells, or 0 when it spells none.
char RowCharacter(const unsigned char* pixels, int width, int height, const CMC7CharRecord& rec, int y, int scale) {
    int centres[7] = {};
    int complete = 0, start = 0;
    bool previous = false;
    for (int x = rec.iLeft - 3; x < rec.iRight + 3; ++x) {
        const bool dark = Dark(pixels, width, height, x, y);
        if (dark && !previous) {
            if (complete < 7)
                start = x;
        } else if (!dark && previous) {
            if (complete < 7)
                centres[complete] = (start + x - 1) / 2;
            ++complete;
        }
        previous = dark;
    }
    if (previous && complete == 6) {
        centres[6] = (start + rec.iRight + 3) / 2;
        complete = 7;
    }
    if (complete != 7)
        return 0;
    const int span = centres[6] - centres[0];
    if (span < 24 * scale || span > 30 * scale)
        return 0;
    int mask = 0, wide = 0, equal = 0, equalGaps[6] = {};
    for (int p = 1; p <= 6; ++p) {
        const int gap = centres[p] - centres[p - 1];
        if (gap > 5 * scale) {
            mask |= 32 >> (p - 1);
            ++wide;
        } else if (gap == 5 * scale) {
            equalGaps[equal++] = p;
        }
    }
    if (equal >= 1 && wide + equal == 2) {
        for (int k = 0; k < equal; ++k)
            mask |= 32 >> (equalGaps[k] - 1);
        wide = 2;
    } else if (equal == 2 && wide == 1) {
        const int a = equalGaps[0], b = equalGaps[1];
        const long first = Lightness(pixels, width, height, y, centres[a - 1], centres[a]);
        const long second = Lightness(pixels, width, height, y, centres[b - 1], centres[b]);
        if (second > first + 180)
            mask |= 32 >> (b - 1);
        else if (first > second + 180)
            mask |= 32 >> (a - 1);
        else
            return 0;
        wide = 2;
    }
    if (wide != 2)
        return 0;
    const char c = CharacterOfMask(mask);
    return c == '@' ? 0 : c;
}

void ResetBar(CMC7CharRecord& rec) {
    rec.cBarChar = '?';
    rec.iBarCount = 0;
}

} // namespace

} // namespace brm::micr::cmc7

using namespace brm::micr::cmc7;

extern "C" {

int TestPoint(const unsigned char* pixels, int width, int column, int row) {
    brm::micr::MicrEntry entry;
    if (pixels == nullptr || width <= 0 || column < 0 || column >= width || row < 0)
        return 0;
    return pixels[size_t(row) * size_t(width) + size_t(column)] < BLACK_MAX;
}

int CheckCMC7Vector(int index, const KELDMemImage*) {
    brm::micr::MicrEntry entry;
    if (index >= 0 && index < kRecords)
        ResetBar(stCharacters[index]);
    return 0;
}

int CheckCMC7Barcode(int index, const KELDMemImage* image) {
    brm::micr::MicrEntry entry;
    if (index < 0 || index >= kRecords)
        return 0;
    CMC7CharRecord& rec = stCharacters[index];
    const int kept = BLACK_MAX;
    ResetBar(rec);
    if (image == nullptr || (image->resolution != 300 && image->resolution != 600) || image->bitsPerPixel != 8)
        return 0;
    const int scale = image->resolution == 600 ? 2 : 1;
    const unsigned char* pixels = KeldPixels(image);
    for (int pass = 0; pass < 3 && rec.iBarCount < 2; ++pass) {
        if (pass > 0) {
            BLACK_MAX = pass == 1 ? std::max(kept - 32, 48) : std::min(kept + 32, 200);
            ResetBar(rec);
        }
        for (int y = rec.iTop; y < rec.iBottom; y += 3) {
            const char c = RowCharacter(pixels, image->width, image->height, rec, y, scale);
            if (c == 0)
                continue;
            if (rec.iBarCount == 0) {
                rec.cBarChar = c;
                rec.iBarCount = 1;
            } else if (rec.cBarChar == c) {
                ++rec.iBarCount;
            } else {
                rec.cBarChar = '?';
            }
        }
    }
    BLACK_MAX = kept;
    return 0;
}

int VerifyMicrCMC7(const char* magnetic, const char* optical, const char* confidence, char* merged, int) {
    constexpr size_t kLine = 255;
    brm::micr::MicrEntry entry;
    const char* M = magnetic ? magnetic : "";
    const char* O = optical ? optical : "";
    const char* Q = confidence ? confidence : "";
    const int lm = int(strnlen(M, kLine)), lo = int(strnlen(O, kLine)), lq = int(strnlen(Q, kLine));
    auto m = [&](int k) { return k >= 0 && k < lm ? M[k] : '\0'; };
    auto o = [&](int k) { return k >= 0 && k < lo ? O[k] : '\0'; };
    auto reliable = [&](int k) { return k >= 0 && k < lq && Q[k] >= '2'; };
    gCount = 0;
    int unreliable = 0;
    for (int p = 0; p < lo; ++p) {
        if (O[p] == '@' || !reliable(p))
            ++unreliable;
        if (O[p] != ' ' && O[p] != '?' && O[p] != '@' && reliable(p))
            ++gCount;
    }
    const int answer = gCount >= 11 && unreliable <= 3 ? 1 : 0;
    const int rejects = int(std::count(M, M + lm, '@'));
    char F[kLine + 1] = {};
    int j = 0, p = 0, diffs = 0, fixes = 0;
    while (j < lm || p < lo) {
        if (j >= lm) {
            if (O[p] != ' ' && O[p] != '@')
                ++diffs;
            ++p;
            continue;
        }
        const bool exhausted = p >= lo;
        if (!exhausted && m(j) == o(p)) {
            F[j] = m(j);
            ++j;
            ++p;
        } else if (m(j) == ' ' || exhausted) {
            F[j] = m(j);
            ++j;
        } else if (o(p) == ' ') {
            ++p;
        } else if (m(j) != '@' && o(p) == '@') {
            F[j] = m(j);
            ++j;
            ++p;
        } else if (m(j) == '@' && reliable(p) && (m(j + 1) == o(p + 1) || (j > 0 && p > 0 && m(j - 1) == o(p - 1)))) {
            F[j] = o(p);
            ++j;
            ++p;
            ++fixes;
        } else {
            F[j] = m(j);
            ++j;
            ++p;
            ++diffs;
        }
    }
    F[lm] = 0;
    ++gCount;
    if (merged != nullptr)
        std::memcpy(merged, F, size_t(lm) + 1);
    const bool toVerifyLog = (brm::KELDGetParam(117) & 2) != 0;
    char last[128];
    std::snprintf(last, sizeof last, "iCount %3d, iDiffs %03d, iErrors %03d, iFix %03d  %c", gCount, diffs, rejects,
                  fixes, diffs || rejects || fixes ? '$' : ' ');
    for (const char* line : {M, O, Q, static_cast<const char*>(F), static_cast<const char*>(last)}) {
        if (toVerifyLog)
            LogFile(line);
        else
            brm::micr::HoldCmc7Log(line);
    }
    return answer;
}

} // extern "C"
