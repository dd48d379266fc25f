// Connected-component pieces when memory runs out: every failed allocation on the way ends the cut
// with 253 and no pieces, or is absorbed without changing a single piece.
#include "../support/FailingAllocator.h"
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <array>

using namespace glyvontest;

namespace {

// A line of the shapes every merge step works on: a letter i, characters touching over a thin
// bridge, neighbours overlapping along the line, a small fragment, a hyphen, a cup.
BitImage mixedLine() {
    BitImage img(400, 80);
    img.fill(20, 30, 4, 20), img.fill(20, 22, 4, 4);                      // i
    img.fill(40, 20, 14, 30), img.fill(56, 20, 14, 30), img.fill(54, 34, 2, 2);  // bridge
    img.fill(90, 20, 16, 30), img.fill(100, 52, 16, 6);                    // overlap below
    img.fill(130, 20, 12, 30), img.fill(144, 46, 3, 3);                    // fragment
    img.fill(160, 33, 12, 4);                                             // hyphen
    img.fill(190, 20, 4, 30), img.fill(210, 20, 4, 30), img.fill(190, 46, 24, 4);  // cup
    img.fill(240, 20, 40, 30), img.fill(250, 26, 4, 4);                    // a hole
    return img;
}

struct Cut {
    bool made = false;
    uint64_t error = 0;
    std::vector<std::array<int, 4>> pieces;
};

// Finds the line and cuts it into component pieces, failing the given allocation of the cut
// (-1: none); `fired` tells whether that allocation was reached.
Cut cutLine(const BitImage& image, long failAt, bool* fired = nullptr) {
    BitImage img = image;
    BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(8, 256, 1, 2));
    const SegImage v = img.view();
    SegRect r{0, 0, img.width, img.height};
    SegFormat f{};
    f.slant_division = 255;
    f.pitch_mode = 4;
    f.piece_mode = 1;
    SegSizes s{};
    EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&v));
    SegBuffer buf{work.data(), 0, work.size()};
    EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
    Cut out;
    LineInfo* l = OCRGetLine(a);
    EXPECT_NE(l, nullptr);
    if (l) {
        {
            failalloc::Armed armed(failAt);
            out.made = OCRGetAllCharPiece(l, 0) != nullptr;
            if (fired) *fired = failAt >= 0 && armed.fired();
        }
        out.error = OCRSeg_GetError(a);
        for (CharInfo* c = l->first_char; c; c = c->next_char)
            out.pieces.push_back({c->x, c->y, c->width, c->height});
    }
    OCRSeg_FreeArea(a);
    return out;
}

TEST(GlyvonComponentMemory, EveryFailedAllocationEndsWithNoMemoryOrChangesNothing) {
    const BitImage img = mixedLine();
    const Cut whole = cutLine(img, -1);
    ASSERT_TRUE(whole.made);
    ASSERT_GE(whole.pieces.size(), 8u);
    long failing = 0;
    for (long n = 0; n < 10000; ++n) {
        bool fired = false;
        const Cut cut = cutLine(img, n, &fired);
        if (!fired) break;
        ++failing;
        SCOPED_TRACE(n);
        if (cut.made) {
            EXPECT_EQ(cut.pieces, whole.pieces);
        } else {
            EXPECT_EQ(cut.error, 253u);
            EXPECT_TRUE(cut.pieces.empty());
        }
    }
    EXPECT_GT(failing, 3);
}

}  // namespace
