// CMC-7 glyph identification: each of the three gap measurements of a character decoded on its own,
// then the three readings combined.
#include "Cmc7Reader.h"

extern "C" {
int32_t iCMC7BarcodeGaps[15] = {12, 34, 24, 40, 36, 6, 10, 48, 18, 20, 9, 5, 17, 3, 33};
char cCMC7BarcodeCharacters[16] = "0123456789<=;>:";
}

namespace brm::micr::cmc7 {

namespace {

struct Try {
    int mask = 0;
    int wide = 0;
};

// Gaps in [low, high) are wide; a gap at or above `spoil` spoils the try.
Try Classify(const int32_t* values, int low, int high, int spoil) {
    Try t;
    for (int j = 0; j < 6; ++j) {
        const int v = values[j];
        if (v >= low && v < high) {
            t.mask |= 32 >> j;
            ++t.wide;
        } else if (v >= spoil) {
            t.wide = 7;
        }
    }
    return t;
}

void TraceLines(int index, const CMC7CharRecord& r, const Try& first) {
    LogTo(HoldCmc7Log, true, "8: iIndex = %6d, Mask = %2x %2d, X = %4d, Y = %4d, X2 = %4d, Y2 = %4d", index,
          first.mask, first.wide, r.iLeft, r.iTop, r.iRight - r.iLeft, r.iBottom - r.iTop);
    LogTo(HoldCmc7Log, true, "   cChar = %c, %2x iPeaks:  %4d %4d %4d %4d %4d %4d %4d %4d", r.cChar,
          r.iShapeFlags, r.iPeaks[0], r.iPeaks[1], r.iPeaks[2], r.iPeaks[3], r.iPeaks[4], r.iPeaks[5],
          r.iPeaks[6], r.iPeaks[7]);
    LogTo(HoldCmc7Log, true, "   cChar = %c, %2x iMgntd:  %4d %4d %4d %4d %4d %4d %4d %4d", r.cChar,
          r.iShapeFlags, r.iMgntd[0], r.iMgntd[1], r.iMgntd[2], r.iMgntd[3], r.iMgntd[4], r.iMgntd[5],
          r.iMgntd[6], r.iMgntd[7]);
}

} // namespace

char CharacterOfMask(int mask) {
    for (int k = 0; k < 15; ++k)
        if (iCMC7BarcodeGaps[k] == mask)
            return cCMC7BarcodeCharacters[k];
    return '@';
}

} // namespace brm::micr::cmc7

using namespace brm::micr::cmc7;

extern "C" int IdentifyChar(int index, int trace, int scale) {
    brm::micr::MicrEntry entry;
    if (index < 0 || index >= kRecords)
        return 0;
    CMC7CharRecord& r = stCharacters[index];
    const int low = scale == 1 ? 5 : 10, high = scale == 1 ? 8 : 14;
    Try one = Classify(r.iPeaks, low, high, high);
    if (one.wide != 2)
        one = Classify(r.iPeaks, low - scale, high, high);
    r.cChar = r.cChar2 = r.cChar3 = '@';
    if (one.wide == 2)
        r.cChar = CharacterOfMask(one.mask);
    if (trace)
        TraceLines(index, r, one);
    Try two = Classify(r.iGaps, low - scale, high - scale, high);
    if (two.wide < 2)
        two = Classify(r.iGaps, low - 2 * scale, high - 2 * scale, high);
    if (two.wide == 2)
        r.cChar2 = CharacterOfMask(two.mask);
    if (trace)
        TraceLines(index, r, one);
    Try three = Classify(r.iEdges, low + scale, high, high);
    if (three.wide != 2)
        three = Classify(r.iEdges, low, high, high);
    if (three.wide == 2)
        r.cChar3 = CharacterOfMask(three.mask);
    const char c1 = r.cChar, c2 = r.cChar2, c3 = r.cChar3;
    r.iReadFlags |= (c1 != '@' ? 2 : 0) | (c2 != '@' ? 4 : 0) | (c3 != '@' ? 8 : 0) |
                    (c1 == c2 && c1 != '@' ? 0x10 : 0) | (c1 == c3 && c1 != '@' ? 0x20 : 0) |
                    (c2 == c3 && c2 != '@' ? 0x40 : 0);
    if (c1 == c2)
        r.cChar = c1 == '@' ? c3 : c1;
    else if (c1 == '@')
        r.cChar = c2;
    else
        r.cChar = c2 == c3 ? c2 : c1;
    return r.cChar != '@';
}
