// Division by column statistics and the peaks of a frame projection when memory runs out: every
// failed allocation ends the step with its out-of-memory answer and leaves the pieces as they were.
#include "../support/FailingAllocator.h"
#include "GlyvonFrame.h"
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <array>

using namespace glyvontest;

namespace {

using Boxes = std::vector<std::array<int, 4>>;

struct Division {
    int result = 0;
    Boxes parts;
    std::string tree;
};

// Three blocks 60 long along the line between two neighbours, divided with the given allocation
// failing (-1: none); `fired` tells whether that allocation was reached.
Division divide(bool vertical, long failAt, bool* fired = nullptr) {
    BitImage img(vertical ? 120 : 300, vertical ? 300 : 120);
    BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(16, 256, 2, 2));
    SegFormat f{};
    f.slant_division = 255;
    f.direction = vertical ? 1 : 0;
    f.candidate_count = 2;
    SegSizes s{};
    const SegImage v = img.view();
    SegRect r{0, 0, img.width, img.height};
    EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&v) + 4096);
    SegBuffer buf{work.data(), 0, work.size()};
    EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
    LineInfo* line = ocrAddLastLine(a);
    line->start = 0;
    line->end = static_cast<int16_t>((vertical ? img.height : img.width) - 1);
    line->char_width = 20;
    line->char_pitch = 24;
    line->char_height = static_cast<int16_t>(vertical ? 20 : 30);
    auto add = [&](int along, int length) {
        CharInfo* c = ocrAddLastChar(line);
        if (vertical) ocrvSetCharData(c, 40, static_cast<int16_t>(along), 20, static_cast<int16_t>(length));
        else ocrhSetCharData(c, static_cast<int16_t>(along), 10, static_cast<int16_t>(length), 30);
        return c;
    };
    auto ink = [&](int along, int length) {
        if (vertical) img.fill(40, along, 20, length);
        else img.fill(along, 10, length, 30);
    };
    add(10, 20);
    ink(10, 20);
    CharInfo* piece = add(40, 60);
    ink(40, 19), ink(60, 19), ink(80, 20);
    add(110, 20);
    ink(110, 20);
    Division out;
    {
        failalloc::Armed armed(failAt);
        out.result = vertical ? ocrvSegDivideChar(line, piece, 0) : ocrhSegDivideChar(line, piece, 0);
        if (fired) *fired = failAt >= 0 && armed.fired();
    }
    for (CharInfo* c = line->first_char; c; c = c->next_char) out.parts.push_back({c->x, c->y, c->width, c->height});
    out.tree = checkTree(a);
    OCRSeg_FreeArea(a);
    return out;
}

TEST(GlyvonColumnDivideMemory, EveryFailedAllocationAnswersNoMemoryWithThePieceWhole) {
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        const Division whole = divide(vertical, -1);
        ASSERT_EQ(whole.result, 3);
        const Boxes before = vertical ? Boxes{{40, 10, 20, 20}, {40, 40, 20, 60}, {40, 110, 20, 20}}
                                      : Boxes{{10, 10, 20, 30}, {40, 10, 60, 30}, {110, 10, 20, 30}};
        long failing = 0;
        for (long n = 0; n < 10000; ++n) {
            bool fired = false;
            Division d;
            EXPECT_NO_THROW(d = divide(vertical, n, &fired));
            if (!fired) break;
            ++failing;
            SCOPED_TRACE(n);
            EXPECT_EQ(d.tree, "");
            if (d.result == 253) {
                EXPECT_EQ(d.parts, before);
            } else {
                EXPECT_EQ(d.result, whole.result);
                EXPECT_EQ(d.parts, whole.parts);
            }
        }
        EXPECT_GT(failing, 3);
    }
}

TEST(FramePeaksMemory, EveryFailedAllocationFindsNoPeak) {
    // Two strong peaks, a weak one with steep edges between them and one after them: the weak
    // ones fall to the spacing rule.
    const std::vector<int> v = {0, 50, 50, 0, 0, 30, 0, 0, 50, 50, 0, 0, 40, 0};
    std::vector<uint8_t> marks(v.size());
    PeakRun* list = nullptr;
    const int all = getpeak(v.data(), marks.data(), static_cast<int>(v.size()), 50, 20, &list, 0, 5);
    ASSERT_EQ(all, 2);
    freepeaklist(list);
    long failing = 0;
    for (long n = 0; n < 1000; ++n) {
        bool fired = false;
        int found = -1;
        list = nullptr;
        {
            failalloc::Armed armed(n);
            EXPECT_NO_THROW(found = getpeak(v.data(), marks.data(), static_cast<int>(v.size()), 50, 20, &list, 0, 5));
            fired = armed.fired();
        }
        if (!fired) {
            freepeaklist(list);
            break;
        }
        ++failing;
        SCOPED_TRACE(n);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(list, nullptr);
        freepeaklist(list);
    }
    EXPECT_GT(failing, 2);
}

}  // namespace
