// The alternative-cutting flow from bytes: image, format, sizes, rectangle and buffer, then split
// rectangles, histogram lines and their pieces, or one-line set-ups on a strip block; the node
// tree is checked at every step.

#include "FuzzSetUp.h"

#include <vector>

using glyvonfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glyvonfuzz::Reader in{data, size};
    glyvonfuzz::SetUp u(in);
    SegImage image = u.img.view();
    BlockInfo* area = OCRSeg_PrepareArea(u.areaSize);
    if (!area) return 0;
    if (OCRSeg_InitArea(area, &image, &u.rect, &u.format, &u.sizes) == 0) {
        check(area, "set-up");
        const bool oneLine = u.modes & 1;
        const uint64_t full = oneLine ? OCRSeg_OpenWorkSize(&image) : OCRSeg_OpenWorkSize_for_Viterbi(&image);
        // Short buffers down to a few hundred bytes as well as the full size.
        const int64_t want = (u.modes & 2) ? static_cast<int64_t>(full) + u.workSlack
                                           : static_cast<int64_t>(full >> (u.modes >> 5)) + u.workSlack;
        std::vector<uint8_t> work(static_cast<size_t>(std::max<int64_t>(want, 1)));
        SegBuffer buf{work.data(), static_cast<uint64_t>((u.modes >> 2) % 4), work.size()};
        if (oneLine) {
            if (OCRSeg_OpenBlock(area, &buf, u.projection) == 0) {
                for (int k = 0; k < 8; ++k) {
                    SegRect r{in.u16() % 700 - 50, in.u16() % 260 - 30, in.u16() % 700, in.u16() % 260};
                    LineInfo* l = OCRSetOneLine(area, &r);
                    check(area, "one line");
                    if (l) OCRGetAllCharPiece(l, u.modes & 16 ? 1 : 0);
                    check(area, "pieces of one line");
                }
                OCRSeg_CloseBlock(area);
            }
        } else if (OCRSeg_OpenBlock_for_Viterbi(area, &buf, u.projection) == 0) {
            check(area, "split rectangles");
            OCRGetLine_for_Viterbi(area);
            check(area, "histogram lines");
            for (LineInfo* l = OCRSetTopLine(area); l; l = OCRSeg_JoinLine_for_Viterbi(l)) {
                OCRGetAllCharPiece_for_Viterbi(l);
                check(area, "sloped pieces");
                if (u.modes & 16) OCRSeg_FindCharWidth_for_Viterbi(l), OCRSeg_FindCharPitch_for_Viterbi(l);
            }
            OCRGetLine_for_Viterbi(area);
            OCRSeg_CloseBlock(area);
        }
    }
    OCRSeg_FreeArea(area);
    return 0;
}
