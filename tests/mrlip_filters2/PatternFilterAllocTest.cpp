// The pattern filter's exported functions with each of their allocations failing in turn. The
// program replaces the allocator (FailingAllocator.h), so it stands alone.
#include "Bits.h"
#include "MrlIp/BinFilter.h"

#include "FailingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

Bits randomPage(long w, long h, unsigned seed) {
    Bits b(w, h, 3);
    std::mt19937 rng(seed);
    for (auto& v : b.px)
        v = static_cast<unsigned char>(rng() & rng());
    return b;
}

const uint32_t kModes[] = {3u, 0x30Fu, 0x1000u | 2u};

// Whole pages: a failure leaves the page as it was and the record without filters.
TEST(PatternFilterAllocation, AFailedPageIsLeftUntouchedAndHoldsNoFilters) {
    const Bits page = randomPage(100, 30, 3);
    for (uint32_t mode : kModes) {
        SCOPED_TRACE(mode);
        for (long n = 0; n < 1000; ++n) {
            SCOPED_TRACE(n);
            Bits p = page;
            tagBINFILTERINFO rec{32, mode, 0, nullptr, nullptr};
            tagMRLIMAGEINFO d = p.desc();
            int32_t r = 0;
            bool fired = false;
            {
                failalloc::Armed armed(n);
                r = BinFilter(&d, &d, &rec);
                fired = armed.fired();
            }
            if (!fired) {
                EXPECT_EQ(r, 0);
                break;
            }
            EXPECT_EQ(r, -1);
            EXPECT_EQ(IpGetLastError(), Mrl::MRL_NOMEM);
            EXPECT_TRUE(p.px == page.px);
            EXPECT_EQ(rec.hFilter, nullptr);
            EXPECT_EQ(rec.hFilter2, nullptr);
            ReleaseBinFilterHandle(&rec);
        }
    }
}

// Strips: the call that ran out of memory answers it and writes nothing; the later calls of the
// page write nothing either and end with the record holding no filters.
TEST(PatternFilterAllocation, NothingIsWrittenAfterAStripRanOutOfMemory) {
    const Bits page = randomPage(100, 30, 4);
    const long heights[] = {5, 10, 15};
    for (uint32_t mode : kModes) {
        SCOPED_TRACE(mode);
        for (long n = 0; n < 1000; ++n) {
            SCOPED_TRACE(n);
            Bits src = page, out(page.w, page.h, 3);
            std::fill(out.px.begin(), out.px.end(), 0x55);
            tagBINFILTERINFO rec{32, mode, 0, nullptr, nullptr};
            bool fired = false, failed = false;
            long y = 0, linesAtFailure = 0;
            // Sized before the arming: the test itself allocates nothing while armed.
            std::vector<unsigned char> atFailure(out.px.size()), image(out.px.size());
            {
                failalloc::Armed armed(n);
                for (int i = 0; i < 3; ++i) {
                    tagMRLIMAGEINFO s = src.desc(y, heights[i]);
                    tagMRLIMAGEINFO d = out.desc(rec.lLines, page.h - rec.lLines);
                    const long before = rec.lLines;
                    std::copy(out.px.begin(), out.px.end(), image.begin());
                    const int32_t r = i == 0   ? BinFilterStart(&d, &s, &rec)
                                      : i == 2 ? BinFilterEnd(&d, &s, &rec)
                                               : BinFilterCont(&d, &s, &rec);
                    y += heights[i];
                    if (failed) {
                        EXPECT_EQ(r, 1) << "call " << i;
                        EXPECT_EQ(d.lHeight, 0) << "call " << i;
                        EXPECT_EQ(rec.lLines, linesAtFailure) << "call " << i;
                        EXPECT_TRUE(out.px == atFailure) << "call " << i;
                    } else if (r != 1) {
                        EXPECT_EQ(IpGetLastError(), Mrl::MRL_NOMEM) << "call " << i;
                        EXPECT_EQ(rec.lLines, before) << "call " << i;
                        EXPECT_TRUE(out.px == image) << "call " << i << " wrote lines";
                        failed = true;
                        linesAtFailure = rec.lLines;
                        std::copy(out.px.begin(), out.px.end(), atFailure.begin());
                    }
                }
                fired = armed.fired();
            }
            if (!fired) {
                EXPECT_FALSE(failed);
                break;
            }
            EXPECT_TRUE(failed);
            EXPECT_EQ(rec.hFilter, nullptr);
            EXPECT_EQ(rec.hFilter2, nullptr);
            ReleaseBinFilterHandle(&rec);
        }
    }
}

} // namespace
