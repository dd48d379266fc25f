// Division of touching characters when memory runs out: every failed allocation leaves the piece
// and the block's work words as they were, or the piece divided as without the failure.
#include "../support/FailingAllocator.h"
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>

using namespace glyvontest;

namespace {

using Rect = std::array<int, 4>;

struct Division {
    int result = 0;
    bool fired = false, wordsKept = false;
    std::vector<Rect> pieces;
    std::string tree;
};

// Four characters that overlap in the whole projection but can be cut in every band, divided with
// the given allocation failing (-1: none).
Division divide(uint8_t direction, long failAt) {
    const bool vertical = direction != 0;
    BitImage img(vertical ? 60 : 140, vertical ? 140 : 60);
    for (int k = 0; k < 4; ++k)
        for (int band = 0; band < 3; ++band) {
            const int along = 10 + 21 * k + band, across = 10 + 10 * band;
            if (vertical) img.fill(across, along, 10, 19);
            else img.fill(along, across, 19, 10);
        }
    BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(4, 64, 1, 0));
    const SegImage v = img.view();
    SegRect r{0, 0, img.width, img.height};
    SegFormat f{};
    f.slant_division = 255;
    f.divide_switch = 1;
    f.direction = direction;
    SegSizes s{};
    EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&v));
    SegBuffer buf{work.data(), 0, work.size()};
    EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
    LineInfo* line = ocrAddLastLine(a);
    line->char_width = 20;
    CharInfo* p = vertical ? OCRSeg_AddChar(line, 10, 10, 30, 85) : OCRSeg_AddChar(line, 10, 10, 85, 30);
    uint64_t words[9];
    std::memcpy(words, reinterpret_cast<uint8_t*>(a) + offsetof(BlockInfo, work), sizeof words);
    Division out;
    {
        failalloc::Armed armed(failAt);
        out.result = direction == 0   ? ocrhSegDivide(line, p)
                     : direction == 1 ? ocrvSegDivide(line, p)
                                      : ocrvSegDivide_RDD(line, p);
        out.fired = failAt >= 0 && armed.fired();
    }
    const uint8_t* now = reinterpret_cast<uint8_t*>(a) + offsetof(BlockInfo, work);
    out.wordsKept = std::memcmp(words, now, sizeof words) == 0;
    for (CharInfo* c = line->first_char; c; c = c->next_char)
        out.pieces.push_back({c->x, c->y, c->width, c->height});
    out.tree = checkTree(a);
    OCRSeg_FreeArea(a);
    return out;
}

TEST(GlyvonDivideMemory, AFailedAllocationLeavesThePieceAndTheWorkWordsAsTheyWere) {
    for (const uint8_t direction : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "direction " << int(direction));
        const Division whole = divide(direction, -1);
        ASSERT_EQ(whole.result, 30802);
        ASSERT_EQ(whole.pieces.size(), 4u);
        const Rect piece = direction == 0 ? Rect{10, 10, 85, 30} : Rect{10, 10, 30, 85};
        long failing = 0;
        for (long n = 0; n < 10000; ++n) {
            const Division d = divide(direction, n);
            if (!d.fired) break;
            ++failing;
            SCOPED_TRACE(n);
            EXPECT_TRUE(d.wordsKept);
            EXPECT_EQ(d.tree, "");
            EXPECT_EQ(d.pieces, d.result == 0 ? std::vector<Rect>{piece} : whole.pieces);
        }
        EXPECT_GT(failing, 3);
    }
}

}  // namespace
