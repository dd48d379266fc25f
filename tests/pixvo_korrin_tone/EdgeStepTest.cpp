// The edge-emphasis step against MrlIp's own edge filters: which filter a page's format makes, whole
// pages and pages in strips.
#include "MrlIp/Edge.h"
#include "PixvoKorrin/FilterSteps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace Mrl::Pixvo;

namespace {

CImg edgeNoise(long width, long height, long spp, unsigned long order) {
    CImg image;
    EXPECT_TRUE(image.createImg(width, height, 8, spp, order, 300, 300));
    std::mt19937 random(static_cast<unsigned>(width * 31 + height + spp * 7 + order));
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        image.getImage()[i] = static_cast<unsigned char>(random());
    return image;
}

std::vector<unsigned char> pageBytes(const CImg& image) {
    return {image.getImage(), image.getImage() + image.getImageSize()};
}

tagMRLIMAGEINFO* edgeDesc(CImg& image) {
    return reinterpret_cast<tagMRLIMAGEINFO*>(static_cast<Mrl::tagIMAGEINFO*>(image));
}

// The page through MrlIp's filter of this type, made for this colour kind, in place.
std::vector<unsigned char> edgeFiltered(const CImg& page, uint32_t type, uintptr_t kind) {
    CImg copy(page);
    tagEDGEINFO record{};
    record.dwSize = 24;
    record.dwType = type;
    record.hHandle = reinterpret_cast<void*>(kind);
    EXPECT_NE(CreateEdgeFuncHandle(&record), nullptr) << type << " " << kind;
    EXPECT_EQ(EdgeFuncEx(edgeDesc(copy), edgeDesc(copy), &record), 0) << type << " " << kind;
    ReleaseEdgeFuncHandle(&record);
    return pageBytes(copy);
}

tagEMPHASISEDGEPARAM edgeLevel(unsigned long value) {
    tagEMPHASISEDGEPARAM p{};
    p.ulSize = sizeof p;
    p.ulEmphasisLevel = value;
    return p;
}

} // namespace

TEST(EmphasisEdgeKinds, EachPageFormatGetsTheFilterOfItsKind) {
    struct Case {
        const char* what;
        long spp;
        unsigned long order;
        uint32_t type;  // the filter the step must make for level 3
        uintptr_t kind;
        uint32_t other; // a filter of the same kind that gives another page
    };
    const Case cases[] = {
        {"grey", 1, Mrl::PIXEL_ORDER, 3, 1, 4},
        {"colour, pixel order", 3, Mrl::PIXEL_ORDER, 515, 5, 3},
        {"colour, plane order", 3, Mrl::PLANE_ORDER, 3, 3, 4},
    };
    for (const Case& c : cases) {
        const CImg page = edgeNoise(40, 24, c.spp, c.order);
        const auto expected = edgeFiltered(page, c.type, c.kind);
        ASSERT_NE(expected, edgeFiltered(page, c.other, c.kind)) << c.what;
        ASSERT_NE(expected, pageBytes(page)) << c.what;
        auto p = edgeLevel(3);
        // Whole, and in three strips, the held line coming back with the last one.
        CImg whole(page);
        CEmphasisEdge step;
        ASSERT_EQ(step.setInfo(whole, &p), 0) << c.what;
        ASSERT_EQ(step.IP(whole), 0) << c.what;
        EXPECT_EQ(pageBytes(whole), expected) << c.what;
        if (c.order != Mrl::PIXEL_ORDER)
            continue;
        std::vector<unsigned char> joined;
        CEmphasisEdge strips;
        for (long first = 0; first < 24; first += 8) {
            CImg strip;
            ASSERT_TRUE(strip.createImg(40, 8, 8, c.spp, c.order, 300, 300));
            std::copy(page.getImage() + first * page.getSync(), page.getImage() + (first + 8) * page.getSync(),
                      strip.getImage());
            const long r = first == 0    ? (strips.setInfoFirst(strip, &p), strips.IPFirst(strip))
                           : first == 16 ? strips.IPLast(strip)
                                         : strips.IPMiddle(strip);
            ASSERT_EQ(r, 0) << c.what << " " << first;
            const auto b = pageBytes(strip);
            joined.insert(joined.end(), b.begin(), b.end());
        }
        EXPECT_EQ(joined, expected) << c.what;
    }
}
