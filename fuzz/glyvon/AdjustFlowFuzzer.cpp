// The line adjustment from bytes: image, format, sizes, rectangle and buffer, then lines and their
// pieces adjusted into characters (plain or for the alternative-cutting search), the join patterns
// settled as the recogniser does; the node tree is checked at every step.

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
        const int64_t want = static_cast<int64_t>(OCRSeg_OpenWorkSize(&image)) + u.workSlack;
        std::vector<uint8_t> work(static_cast<size_t>(std::max<int64_t>(want, 1)));
        SegBuffer buf{work.data(), 0, work.size()};
        if (OCRSeg_OpenBlock(area, &buf, u.projection) == 0) {
            for (int requests = 0; requests < 200; ++requests) {
                LineInfo* line = OCRGetLine(area);
                check(area, "line");
                if (!line) {
                    if (OCRSeg_GetError(area) == 254) continue;
                    break;
                }
                OCRGetAllCharPiece(line, u.modes & 1);
                check(area, "pieces");
                if (u.modes & 2) OCRSeg_Adjust_for_Viterbi(line);
                else OCRSeg_Adjust(line, 0);
                check(area, "adjustment");
                if (u.modes & 4) {
                    int steps = 0;
                    for (CharInfo* c = line->first_char; c && steps < 4000; c = c->next_char, ++steps) {
                        int p = 0, s = 0;
                        OCRSeg_GetJoinPattern(c, &p, &s);
                        if (p == 0 && s == 0) continue;
                        if ((u.modes & 8) ? p > s : p <= s) OCRSeg_SelectPrimaryPattern(c);
                        else OCRSeg_SelectSecondaryPattern(c);
                        check(area, "pattern");
                    }
                }
            }
            OCRSeg_CloseBlock(area);
        }
    }
    OCRSeg_FreeArea(area);
    return 0;
}
