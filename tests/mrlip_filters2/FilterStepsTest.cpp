// The chain steps over MrlIp's filters, driven as the chain drives them.
#include "MrlIp/BinFilter.h"
#include "MrlIp/Edge.h"
#include "MrlSynth/FilterPages.h"
#include "PixvoKorrin/FilterSteps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Mrl::Pixvo;

namespace {

// 192 lines from the middle of a page of type.
const mrlsynth::GreyPage& greyText() {
    static const mrlsynth::GreyPage page = [] {
        mrlsynth::GreyPage full = mrlsynth::textPage(640, 900, 300, 9), cut = full;
        cut.height = 192;
        cut.pixels.assign(full.pixels.begin() + 320 * 640, full.pixels.begin() + (320 + 192) * 640);
        return cut;
    }();
    return page;
}

CImg greyImage(long spp = 1, unsigned long order = Mrl::PIXEL_ORDER) {
    const auto& g = greyText();
    CImg img;
    img.createImg(g.width, g.height, 8, spp, order, 300, 300);
    for (long y = 0; y < g.height; ++y)
        for (long x = 0; x < g.width; ++x)
            for (long s = 0; s < spp; ++s) {
                const unsigned char v = g.pixels[static_cast<size_t>(y * g.width + x)];
                if (order == Mrl::PIXEL_ORDER)
                    img.getImage()[y * img.getSync() + x * spp + s] = static_cast<unsigned char>(v ^ (s * 16));
                else
                    img.getImage()[(y * spp + s) * img.getSync() + x] = static_cast<unsigned char>(v ^ (s * 16));
            }
    return img;
}

CImg bitImage() {
    const mrlsynth::BitPage b = mrlsynth::bilevelOf(greyText());
    CImg img;
    img.createImg(b.width, b.height, 1, 1, Mrl::PIXEL_ORDER, 300, 300);
    for (long y = 0; y < b.height; ++y)
        std::memcpy(img.getImage() + y * img.getSync(), b.bits.data() + y * b.sync, static_cast<size_t>(b.sync));
    return img;
}

// Lines first … first + lines − 1 of an image as an image of their own.
CImg lines(CImg& img, long first, long count) {
    CImg out;
    const long planes = img.getRGBOrder() == Mrl::PLANE_ORDER ? img.getSpp() : 1;
    out.createImg(img.getWidth(), count, img.getBps(), img.getSpp(), img.getRGBOrder(), 300, 300);
    std::memcpy(out.getImage(), img.getImage() + first * planes * img.getSync(), out.getImageSize());
    return out;
}

std::vector<unsigned char> bytes(CImg& img) { return {img.getImage(), img.getImage() + img.getImageSize()}; }

tagEMPHASISEDGEPARAM edgeParam(unsigned long level) {
    tagEMPHASISEDGEPARAM p{};
    p.ulSize = sizeof p;
    p.ulEmphasisLevel = level;
    return p;
}

tagMRLIMAGEINFO* desc(CImg& img) { return reinterpret_cast<tagMRLIMAGEINFO*>(static_cast<Mrl::tagIMAGEINFO*>(img)); }

} // namespace

TEST(EmphasisEdgeStep, StripsShortenAndLengthenAndJoinToTheWholePage) {
    for (long spp : {1L, 3L}) {
        CImg page = greyImage(spp);
        ASSERT_EQ(page.getHeight(), 192);
        CImg whole(page);
        auto p = edgeParam(3);
        CEmphasisEdge step;
        ASSERT_EQ(step.setInfo(whole, &p), 0);
        ASSERT_EQ(step.IP(whole), 0);
        EXPECT_NE(bytes(whole), bytes(page));

        CEmphasisEdge strips;
        CImg first = lines(page, 0, 64), middle = lines(page, 64, 64), last = lines(page, 128, 64);
        ASSERT_EQ(strips.setInfoFirst(first, &p), 0);
        ASSERT_EQ(strips.IPFirst(first), 0);
        EXPECT_EQ(first.getHeight(), 63) << spp;
        EXPECT_EQ(strips.heldLines(), 1);
        ASSERT_EQ(strips.IPMiddle(middle), 0);
        EXPECT_EQ(middle.getHeight(), 64);
        ASSERT_EQ(strips.IPLast(last), 0);
        EXPECT_EQ(last.getHeight(), 65) << spp;
        EXPECT_EQ(strips.handle(), nullptr);
        std::vector<unsigned char> joined = bytes(first);
        for (CImg* s : {&middle, &last}) {
            const auto b = bytes(*s);
            joined.insert(joined.end(), b.begin(), b.end());
        }
        EXPECT_EQ(joined, bytes(whole)) << spp;
    }
}

TEST(EmphasisEdgeStep, RecordsAndSingleStripPages) {
    CImg page = greyImage();
    CEmphasisEdge step;
    auto p = edgeParam(3);
    p.ulSize = 80;
    EXPECT_EQ(step.setInfo(page, &p), 2);
    EXPECT_EQ(step.setInfo(page, nullptr), 2);
    auto off = edgeParam(0);
    EXPECT_EQ(step.setInfo(page, &off), 2);
    // A page that comes as one last strip is filtered whole.
    auto on = edgeParam(2);
    CImg whole(page), single(page);
    CEmphasisEdge a, b;
    ASSERT_EQ(a.setInfo(whole, &on), 0);
    ASSERT_EQ(a.IP(whole), 0);
    ASSERT_EQ(b.setInfo(single, &on), 0);
    ASSERT_EQ(b.IPLast(single), 0);
    EXPECT_EQ(bytes(single), bytes(whole));
}

// The filter's line buffers that cannot be had are the step's out-of-memory answer, not a bad page.
TEST(EmphasisEdgeStep, LineBuffersThatCannotBeHadAnswerNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators stop the process on a request this large";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers' allocators stop the process on a request this large";
#endif
#endif
    CImg page = greyImage();
    CEmphasisEdge step;
    auto p = edgeParam(3);
    ASSERT_EQ(step.setInfo(page, &p), 0);
    // A page said to have lines of 2^44 bytes: nothing is read before the buffers fail.
    Mrl::tagIMAGEINFO& d = *static_cast<Mrl::tagIMAGEINFO*>(page);
    const Mrl::tagIMAGEINFO real = d;
    d.lWidth = 1L << 44;
    d.lSync = 1L << 44;
    d.lHeight = 1;
    d.tImageSize = 1UL << 45;
    EXPECT_EQ(step.IP(page), 3);
    d = real;
#endif
}

TEST(EmphasisEdgeStep, PlaneOrderHeldLinesAreRefusedAtTheLastStrip) {
    CImg page = greyImage(3, Mrl::PLANE_ORDER);
    CEmphasisEdge step;
    auto p = edgeParam(3);
    CImg first = lines(page, 0, 64), last = lines(page, 64, 64);
    ASSERT_EQ(step.setInfo(first, &p), 0);
    ASSERT_EQ(step.IPFirst(first), 0);
    ASSERT_GT(step.heldLines(), 0);
    const auto before = bytes(last);
    EXPECT_EQ(step.IPLast(last), 2);
    EXPECT_EQ(bytes(last), before);
}

TEST(BinIPFilterStep, ErasesDotsBothWaysThenFilters) {
    struct {
        unsigned long size;
        int type;
    } record{16, 3};
    // A 3 by 3 speck with a one-pixel bump: erasing keeps it (the bump reaches the ring), then the
    // smoothing takes the bump off; the other order would leave nothing.
    const char* rows[] = {"................", ".XXX............", ".XXXX...........", ".XXX............",
                          "................", "................", "................", "................"};
    CImg speck;
    speck.createImg(16, 8, 1, 1, Mrl::PIXEL_ORDER, 300, 300);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 16; ++x)
            if (rows[y][x] == 'X')
                speck.getImage()[y * speck.getSync() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    CBinIPFilter step;
    ASSERT_EQ(step.setInfo(speck, &record), 0);
    ASSERT_EQ(step.IP(speck), 0);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 16; ++x)
            EXPECT_EQ((speck.getImage()[y * speck.getSync() + x / 8] >> (7 - x % 8)) & 1,
                      x >= 1 && x <= 3 && y >= 1 && y <= 3 ? 1 : 0)
                << x << "," << y;
    // On a page of type: the two erasing passes, then the smoothing.
    CImg page = bitImage();
    ASSERT_EQ(step.setInfo(page, &record), 0);
    CImg expected(page);
    for (uint32_t z : {0u, 1u}) {
        tagERASEDOTINFO e{16, z, nullptr};
        ASSERT_EQ(EraseDot(desc(expected), desc(expected), &e), 1);
    }
    tagBINFILTERINFO f{32, 3, 0, nullptr, nullptr};
    ASSERT_EQ(BinFilter(desc(expected), desc(expected), &f), 0);
    const auto before = bytes(page);
    ASSERT_EQ(step.IP(page), 0);
    EXPECT_EQ(bytes(page), bytes(expected));
    EXPECT_NE(bytes(page), before);
    EXPECT_EQ(step.IPFirst(page), 1);
    EXPECT_EQ(step.IPMiddle(page), 1);
    EXPECT_EQ(step.IPLast(page), 1);
}

TEST(BinIPFilterStep, StripsCollectedByTheControllerGiveTheWholePage) {
    struct {
        unsigned long size;
        int type;
    } record{16, 3};
    CImg page = bitImage();
    CImg whole(page);
    CBinIPFilter direct;
    ASSERT_EQ(direct.setInfo(whole, &record), 0);
    ASSERT_EQ(direct.IP(whole), 0);
    CIPController slot;
    slot.set(std::unique_ptr<CIPBase>(makeFilterStep("BinIPFilter")), 4);
    CImg a = lines(page, 0, 62), b = lines(page, 62, 66), c = lines(page, 128, 64);
    ASSERT_TRUE(slot.m_imgList.PushBack(a));
    slot.m_bFirst = false;
    ASSERT_TRUE(slot.m_imgList.PushBack(b));
    ASSERT_EQ(slot.IPLast(c, &record), 0);
    EXPECT_EQ(c.getHeight(), 192);
    EXPECT_EQ(bytes(c), bytes(whole));
}

TEST(BinIPFilterStep, RefusalsAndTypeZero) {
    CBinIPFilter step;
    struct {
        unsigned long size;
        int type;
    } record{16, 0}, wrong{24, 1};
    CImg page = bitImage();
    EXPECT_EQ(step.setInfo(page, &wrong), 2);
    EXPECT_EQ(step.setInfo(page, nullptr), 2);
    ASSERT_EQ(step.setInfo(page, &record), 0);
    const auto before = bytes(page);
    EXPECT_EQ(step.IP(page), 0);
    EXPECT_EQ(bytes(page), before);
    CImg grey = greyImage();
    EXPECT_EQ(step.IP(grey), 2);
    // A dot-erasing refusal is a failure of the step: a 1-bit page of three samples.
    record.type = 1;
    ASSERT_EQ(step.setInfo(page, &record), 0);
    CImg odd;
    if (odd.createImg(16, 8, 1, 3, Mrl::PIXEL_ORDER, 300, 300) && !odd.isNull()) {
        EXPECT_EQ(step.IP(odd), 2);
    } else {
        Mrl::tagIMAGEINFO* d = page;
        const long keep = d->lSpp;
        d->lSpp = 3;
        EXPECT_EQ(step.IP(page), 2);
        d->lSpp = keep;
    }
}

TEST(EPubFilterStep, LevelZeroLeavesThePageAndLevelsFilter) {
    CImg page = bitImage();
    CEPubFilter step;
    tagEPUBFILTERINFO r{16, 0};
    ASSERT_EQ(step.setInfo(page, &r), 0);
    const auto before = bytes(page);
    ASSERT_EQ(step.IP(page), 0);
    EXPECT_EQ(bytes(page), before);
    r.ulLevel = 0x2000 | 6;
    ASSERT_EQ(step.setInfo(page, &r), 0);
    CImg expected(page);
    tagBINFILTERINFO f{32, 0x1000 | 0x2000 | 6, 0, nullptr, nullptr};
    BinFilter(desc(expected), desc(expected), &f);
    ASSERT_EQ(step.IP(page), 0);
    EXPECT_EQ(bytes(page), bytes(expected));
    EXPECT_NE(bytes(page), before);
    CImg grey = greyImage();
    EXPECT_EQ(step.IP(grey), 2);
    tagEPUBFILTERINFO bad{24, 0};
    EXPECT_EQ(step.setInfo(page, &bad), 2);
    EXPECT_EQ(step.IPFirst(page), 1);
}

TEST(TextImageDirectionStep, ReportsSuccessAndLeavesTheImage) {
    CImg page = greyImage();
    const auto before = bytes(page);
    CTextImageDirection step("unused");
    tagTEXTIMAGEDIRECTIONINFO r{};
    r.ulSize = 32;
    r.tidlang = 1;
    r.nDeg = 90;
    ASSERT_EQ(step.setInfo(page, &r), 0);
    EXPECT_EQ(r.nDeg, 90); // the caller's record is not written
    EXPECT_EQ(step.IP(page), 0);
    EXPECT_EQ(step.TextImageDirection(page), 0);
    EXPECT_EQ(bytes(page), before);
    r.tidlang = 0;
    ASSERT_EQ(step.setInfo(page, &r), 0);
    EXPECT_EQ(step.IP(page), 2);
    r.ulSize = 24;
    EXPECT_EQ(step.setInfo(page, &r), 2);
    EXPECT_EQ(step.IPFirst(page), 1);
    EXPECT_EQ(std::string(step.getName()), "TextImageDirection");
}

TEST(AutoSizeStep, CutsToTheDocumentRectangle) {
    CImg page;
    page.createImg(80, 60, 8, 1, Mrl::PIXEL_ORDER, 300, 300);
    for (long i = 0; i < 80 * 60; ++i)
        page.getImage()[i] = static_cast<unsigned char>(i % 80);
    CAutoSize step;
    Mrl::Pixvo::MRT4::tagAUTOSIZEINFO r{40, -5, 10, 100, 20};
    ASSERT_EQ(step.setInfo(page, &r), 0);
    ASSERT_EQ(step.IP(page), 0);
    EXPECT_EQ(page.getWidth(), 80);
    EXPECT_EQ(page.getHeight(), 20);
    EXPECT_EQ(page.getImage()[0], 0);
    EXPECT_EQ(page.getImage()[79], 79);
    Mrl::Pixvo::MRT4::tagAUTOSIZEINFO cut{40, 7, 3, 10, 5};
    ASSERT_EQ(step.setInfo(page, &cut), 0);
    ASSERT_EQ(step.IP(page), 0);
    EXPECT_EQ(page.getWidth(), 10);
    EXPECT_EQ(page.getImage()[0], 7);
    Mrl::Pixvo::MRT4::tagAUTOSIZEINFO beyond{40, 0, 500, 10, 5};
    ASSERT_EQ(step.setInfo(page, &beyond), 0);
    EXPECT_EQ(step.IP(page), 2);
    CImg bits = bitImage();
    EXPECT_EQ(step.setInfo(bits, &r), 1);
    EXPECT_EQ(step.setInfo(page, nullptr), 0);
    EXPECT_EQ(step.IPFirst(page), 1);
}

TEST(RmvShadowStep, RemovesTheBandAndAlwaysAnswersZero) {
    const auto g = mrlsynth::shadowedEdgePage(256, 200, 300, 60, true, 4);
    CImg page;
    page.createImg(256, 200, 8, 1, Mrl::PIXEL_ORDER, 300, 300);
    std::memcpy(page.getImage(), g.pixels.data(), g.pixels.size());
    MRT4::CRmvShadow step;
    MRT4::tagRMVSHADOWPARAM r{32, 10, 60, 1};
    EXPECT_EQ(step.setInfo(page, nullptr), 2);
    MRT4::tagRMVSHADOWPARAM bad{32, 0, 60, 1};
    EXPECT_EQ(step.setInfo(page, &bad), 2);
    ASSERT_EQ(step.setInfo(page, &r), 0);
    const auto before = bytes(page);
    EXPECT_EQ(step.IP(page), 0);
    EXPECT_NE(bytes(page), before);
    double band = 0;
    for (long x = 0; x < 256; ++x)
        band += page.getImage()[57 * 256 + x];
    EXPECT_GT(band / 256, 180);
    // No band where the record puts it: nothing painted, still 0.
    CImg flat;
    flat.createImg(256, 200, 8, 1, Mrl::PIXEL_ORDER, 300, 300);
    std::memset(flat.getImage(), 200, flat.getImageSize());
    EXPECT_EQ(step.RmvShadow(flat), Mrl::MRL_E_NORESULT);
    EXPECT_EQ(step.IP(flat), 0);
    EXPECT_EQ(step.IPMiddle(flat), 1);
}

TEST(EraseBackPageStep, LightensShowThrough) {
    CEraseBackPage step;
    CImg page;
    page.createImg(3, 1, 8, 3, Mrl::PIXEL_ORDER, 300, 300);
    const unsigned char in[9] = {255, 255, 255, 64, 64, 64, 10, 10, 10};
    std::memcpy(page.getImage(), in, 9);
    tagERASEBACKPAGEINFO r{24, 7, 10};
    ASSERT_EQ(step.setInfo(page, &r), 0);
    ASSERT_EQ(step.IP(page), 0);
    const unsigned char want[9] = {255, 255, 255, 128, 128, 128, 10, 10, 10};
    EXPECT_EQ(std::vector<unsigned char>(page.getImage(), page.getImage() + 9), std::vector<unsigned char>(want, want + 9));
    CImg planes;
    planes.createImg(3, 1, 8, 3, Mrl::PLANE_ORDER, 300, 300);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 3; ++x)
            planes.getImage()[c * planes.getSync() + x] = in[x * 3];
    ASSERT_EQ(step.IPMiddle(planes), 0);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(planes.getImage()[c * planes.getSync() + x], want[x * 3]);
    CImg grey = greyImage();
    EXPECT_EQ(step.IP(grey), 2);
    for (unsigned long k : {0ul, 8ul}) {
        tagERASEBACKPAGEINFO b{24, k, 10};
        EXPECT_EQ(step.setInfo(page, &b), 2);
    }
}

TEST(FilterStepsFactory, NamesTheSteps) {
    for (const char* name :
         {"EmphasisEdge", "BinIPFilter", "EPubFilter", "TextImageDirection", "AutoSize", "RmvShadow", "EraseBackPage"}) {
        std::unique_ptr<CIPBase> step(makeFilterStep(name));
        ASSERT_NE(step, nullptr) << name;
        EXPECT_EQ(std::string(step->getName()), name);
    }
    EXPECT_EQ(makeFilterStep("GRC"), nullptr);
}
