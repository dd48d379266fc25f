// The per-image flow of the recogniser from bytes: image, format and size records, text rectangle
// and block buffer, then lines, pieces, widths, divisions and joins; the node tree is checked at
// every step.

#include "FuzzSetUp.h"

#include <vector>

using glyvonfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glyvonfuzz::Reader in{data, size};
    glyvonfuzz::SetUp u(in);
    SegImage image = u.img.view();
    const uint8_t modes = u.modes;
    BlockInfo* area = OCRSeg_PrepareArea(u.areaSize);
    if (!area) return 0;
    if (OCRSeg_InitArea(area, &image, &u.rect, &u.format, &u.sizes) == 0) {
        check(area, "set-up");
        const int64_t want = static_cast<int64_t>(OCRSeg_OpenWorkSize(&image)) + u.workSlack;
        std::vector<uint8_t> work(static_cast<size_t>(std::max<int64_t>(want, 1)));
        SegBuffer buf{work.data(), static_cast<uint64_t>(modes % 4), work.size()};
        if (OCRSeg_OpenBlock(area, &buf, u.projection) == 0) {
            for (int requests = 0; requests < 400; ++requests) {
                LineInfo* line = OCRGetLine(area);
                check(area, "line");
                if (!line) {
                    const uint64_t e = OCRSeg_GetError(area);
                    if (e == 254) continue;
                    break;
                }
                if (modes & 0x10) {
                    while (OCRGetCharPiece(line, modes & 1)) check(area, "one piece");
                } else {
                    OCRGetAllCharPiece(line, (modes >> 1) & 1);
                }
                check(area, "pieces");
                if (modes & 0x40) {
                    ocrEvalAverage(line);
                    int steps = 0;
                    for (CharInfo* c = line->first_char; c && steps < 200; c = c->next_char, ++steps) {
                        if (modes & 0x80) {
                            if (area->direction == 0) ocrhSegDivide_for_Viterbi(line, c);
                            else ocrvSegDivide_for_Viterbi(line, c);
                        } else if (area->direction == 0) {
                            ocrhSegDivide(line, c);
                        } else if (area->direction == 2) {
                            ocrvSegDivide_RDD(line, c);
                        } else {
                            ocrvSegDivide(line, c);
                        }
                        check(area, "division");
                    }
                }
                if ((modes & 0x20) && line->prev_line != area) OCRSeg_JoinLine(line->prev_line, 0, 0);
                check(area, "join");
            }
            OCRSeg_CloseBlock(area);
        }
    }
    OCRSeg_FreeArea(area);
    return 0;
}
