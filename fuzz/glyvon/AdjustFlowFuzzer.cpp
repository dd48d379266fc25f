// The line adjustment from bytes: image, format, sizes, rectangle and buffer, then lines and their
// pieces adjusted into characters (plain or for the alternative-cutting search), the join patterns
// settled as the recogniser does; the node tree is checked at every step. A ruby pick straight on a
// found line must leave no piece marked and cut each ruby piece to its ink.

#include "FuzzSetUp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using glyvonfuzz::check;

namespace {

bool ink(const SegImage& im, int x, int y) {
    return x >= 0 && y >= 0 && x < im.width && y < im.height &&
           (im.data[y * im.row_bytes + x / 8] & (0x80 >> (x & 7)));
}

// Ink somewhere on the piece's line across: its column x (rows of the piece), or its row y.
bool inkAcross(const SegImage& im, const CharInfo* c, int at, bool column) {
    for (int k = 0; k < (column ? c->height : c->width); ++k)
        if (column ? ink(im, at, c->y + k) : ink(im, c->x + k, at)) return true;
    return false;
}

void checkPick(const SegImage& im, LineInfo* line, int result, bool vertical) {
    if (result != 31102) return;
    for (LineInfo* l : {line, line->next_line})
        for (CharInfo* c = l ? l->first_char : nullptr; c; c = c->next_char)
            if (c->kind == 101 || c->kind == 102 || c->work != 0) {
                std::fprintf(stderr, "piece left marked after a ruby pick\n");
                std::abort();
            }
    for (CharInfo* c = line->first_char; c; c = c->next_char) {
        const int first = vertical ? c->y : c->x, last = first + (vertical ? c->height : c->width) - 1;
        const bool tight = inkAcross(im, c, first, !vertical) && inkAcross(im, c, last, !vertical);
        if (!tight) {
            std::fprintf(stderr, "ruby piece wider than its ink\n");
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glyvonfuzz::Reader in{data, size};
    glyvonfuzz::SetUp u(in);
    SegImage image = u.img.view();
    BlockInfo* area = OCRSeg_PrepareArea(u.areaSize);
    if (!area) return 0;
    if (OCRSeg_InitArea(area, &image, &u.rect, &u.format, &u.sizes) == 0) {
        check(area, "set-up");
        const int64_t want = static_cast<int64_t>(OCRSeg_OpenWorkSize(&image)) + u.workSlack;
        // The recogniser's work buffer is not cleared before the block opens.
        std::vector<uint8_t> work(static_cast<size_t>(std::max<int64_t>(want, 1)), 0xa5);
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
                if (u.modes & 16) {
                    const int T = std::max<int>(line->thickness, 1);
                    const int L = T * 3 / 4 + (u.modes >> 7) * T / 8, S = T * (4 + (u.modes >> 5 & 3)) / 8;
                    const int r = area->direction == 0   ? ocrhPickRuby(line, L, S)
                                  : area->direction == 2 ? ocrvPickRuby_RDD(line, L, S)
                                                         : ocrvPickRuby(line, L, S);
                    check(area, "ruby pick");
                    checkPick(image, line, r, area->direction != 0);
                }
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
