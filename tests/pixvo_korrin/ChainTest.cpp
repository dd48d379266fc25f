// The chain through the real libPixvoMRT4.so: the order and conditions of its steps read from its
// debug log, the doors' checks, and the offset and dummy-pixel answers.
#include "PixvoKorrin/PixvoMRT4.h"
#include "FilterPages.h"
#include "MrlIp/ColorGap.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sstream>
#include <turbojpeg.h>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

Mrl::tagIMAGEINFO desc(long width, long height, long bps, long spp, long dpi) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = bps;
    d.lSpp = spp;
    d.lSync = CImg::calcMinSync(width, bps, spp, 0);
    d.tImageSize = CImg::calcSize(d.lSync, height, spp, 0);
    d.lXResolution = d.lYResolution = dpi;
    return d;
}

CImg page(long height, long width = 16, long spp = 1, long dpi = 300, unsigned char fill = 7) {
    CImg image;
    image.createImg(width, height, 8, spp, 0, dpi, dpi);
    std::memset(image.getImage(), fill, image.getImageSize());
    return image;
}

tagFILTERSIMPLEXINFO simplexRecord(long spp = 1, long dpi = 300) {
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(16, 25, 8, spp, dpi);
    r.outputInfo = desc(16, 25, 8, spp, dpi);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    return r;
}

tagFILTERDUPLEXINFO duplexRecord() {
    tagFILTERDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(16, 25, 8, 1, 300);
    r.outputInfo = desc(16, 25, 8, 1, 300);
    r.normal[0].ulSize = r.normal[1].ulSize = 168;
    r.special[0].ulSize = r.special[1].ulSize = 104;
    return r;
}

// The debug log in a folder of the test's own, on while a created chain holds it.
struct Mrt4Chain : ::testing::Test {
    TempDir dir;
    std::string log = dir.file("Pixvo.log");
    void* chain = nullptr;
    void SetUp() override {
        ::setenv("PELLIX_MORROW_DEBUG_DIR", dir.path().c_str(), 1);
        writeWhole(log, "");
        chain = createPixvo();
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override {
        deletePixvo(chain);
        ::unsetenv("PELLIX_MORROW_DEBUG_DIR");
    }
    // The step lines written since the last call, as "name[state]=result".
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        std::istringstream in(readWhole(log));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(".IP[");
            if (at == std::string::npos || at < 30)
                continue;
            std::string name = line.substr(0, at);
            name.erase(0, name.find_first_not_of(' '));
            const size_t close = line.find("] return ", at);
            out.push_back(name + "[" + line.substr(at + 4, close - at - 4) + "]=" + line.substr(close + 9));
        }
        writeWhole(log, "");
        return out;
    }
    bool logged(const std::string& text) { return readWhole(log).find(text) != std::string::npos; }
};

// The page as a JPEG stream in an image of the chain's JPEG layout.
CImg jpegStream(const CImg& grey) {
    tjhandle coder = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    tjCompress2(coder, grey.getImage(), int(grey.getWidth()), int(grey.getSync()), int(grey.getHeight()), TJPF_GRAY,
                &bytes, &size, TJSAMP_GRAY, 90, 0);
    tjDestroy(coder);
    CImg stream;
    stream.createJpg(grey.getWidth(), 8, 1, grey.getXResolution(), grey.getYResolution(), size);
    std::memcpy(stream.getImage(), bytes, size);
    tjFree(bytes);
    return stream;
}

std::vector<std::string> inState(std::vector<std::string> names, int state) {
    for (auto& n : names)
        n += "[" + std::to_string(state) + "]=0";
    return names;
}

} // namespace

TEST_F(Mrt4Chain, WholeSimplexPagesRunTheStepsTheRecordSwitchesOn) {
    tagDETECT4POINTSINFO points{};
    points.ulSize = sizeof points;
    // The document covers the page, level.
    points.rectDoc = {0, 0, 16, 25};
    points.RightTop = {16, 0};
    points.LeftBottom = {0, 25};
    points.RightBottom = {16, 25};
    points.vectorSlant = {1, 0};
    tagGRAYTOBINARYINFO binary{32, 3, 128, 0};
    tagEMPHASISEDGEINFO edge{16, 2};
    tagEMPHASISEDGEINFO edgeOff{16, 6};
    tagBLANKPAGEINFO blank{24, 0, true};
    struct Case {
        const char* what;
        void (*set)(tagFILTERSIMPLEXINFO&, void*, void*, void*, void*, void*);
        long spp;
        long dpi;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> base = {"CCollectArrayForJpeg", "CExtendBitData12To16", "MakePage",
                                           "ResolutionConvert", "CutOut", "MakePage"};
    const Case cases[] = {
        {"nothing switched on", [](auto&, void*, void*, void*, void*, void*) {}, 1, 300, base},
        {"auto size", [](tagFILTERSIMPLEXINFO& r, void* p, void*, void*, void*, void*) {
             r.special.pDetect4PointsInfo = static_cast<tagDETECT4POINTSINFO*>(p);
             r.normal.bAutoSize = true;
         }, 1, 300, {"CCollectArrayForJpeg", "CExtendBitData12To16", "IPDummy", "MakePage", "ResolutionConvert",
                     "AutoSize", "MakePage"}},
        {"skew correction wins over auto size", [](tagFILTERSIMPLEXINFO& r, void* p, void*, void*, void*, void*) {
             r.special.pDetect4PointsInfo = static_cast<tagDETECT4POINTSINFO*>(p);
             r.normal.bAutoSize = r.normal.bSkewCorrection = true;
         }, 1, 300, {"CCollectArrayForJpeg", "CExtendBitData12To16", "IPDummy", "MakePage", "ResolutionConvert",
                     "SkewCorrection", "MakePage"}},
        {"colour gap below 400 dpi, moire reduction", [](tagFILTERSIMPLEXINFO& r, void*, void*, void*, void*, void*) {
             r.special.bColorGapCorrect = 1;
             r.normal.bReduceMoire = true;
         }, 3, 300, {"CCollectArrayForJpeg", "CExtendBitData12To16", "MakePage", "ColorGapCorrect",
                     "ResolutionConvert", "CutOut", "MakePage"}},
        {"no colour gap at 400 dpi", [](tagFILTERSIMPLEXINFO& r, void*, void*, void*, void*, void*) {
             r.special.bColorGapCorrect = 1;
         }, 3, 400, base},
        {"colour to grey, binarisation, edges, blank page, inversion",
         [](tagFILTERSIMPLEXINFO& r, void*, void* b, void* e, void* bl, void*) {
             r.outputInfo.lSpp = 1;
             r.normal.pGrayToBinaryInfo = static_cast<tagGRAYTOBINARYINFO*>(b);
             r.normal.pEmphasisEdgeInfo = static_cast<tagEMPHASISEDGEINFO*>(e);
             r.normal.pBlankPageInfo = static_cast<tagBLANKPAGEINFO*>(bl);
             r.normal.bInverse = true;
         }, 3, 300, {"CCollectArrayForJpeg", "CExtendBitData12To16", "MakePage", "ResolutionConvert", "CutOut",
                     "ColorToGray", "EmphasisEdge", "GrayToBinary", "IsBlankPage", "Inverse", "MakePage"}},
        {"emphasis level 6 does nothing", [](tagFILTERSIMPLEXINFO& r, void*, void*, void*, void*, void* off) {
             r.normal.pEmphasisEdgeInfo = static_cast<tagEMPHASISEDGEINFO*>(off);
         }, 1, 300, base},
    };
    for (const Case& c : cases) {
        tagFILTERSIMPLEXINFO r = simplexRecord(c.spp, c.dpi);
        c.set(r, &points, &binary, &edge, &blank, &edgeOff);
        CImg input = page(25, 16, c.spp, c.dpi), output;
        steps();
        ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0) << c.what;
        EXPECT_EQ(steps(), inState(c.expected, 0)) << c.what;
        EXPECT_TRUE(input.isNull());
        EXPECT_EQ(output.getHeight(), 25);
    }
    EXPECT_FALSE(blank.bBlankPage);
}

TEST_F(Mrt4Chain, ColourGapIsCorrectedOnTheAssembledPage) {
    DrawnPage drawn = drawPage(16, 25, 3, 11);
    tagMRLIMAGEINFO d = drawn.desc(300);
    DrawnPage expected = drawn;
    d.lpImage = expected.pixels.data();
    const int32_t set300[14] = {56, 84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92};
    COLORGAPINFO gap{};
    gap.dwSize = 160;
    gap.bLast = 1;
    gap.pGapParam = const_cast<int32_t*>(set300);
    ASSERT_EQ(ColorGapCorrect(&d, &d, &gap), 0);
    ASSERT_NE(expected.pixels, drawn.pixels);

    tagFILTERSIMPLEXINFO r = simplexRecord(3, 300);
    r.special.bColorGapCorrect = 1;
    CImg input = page(25, 16, 3, 300), output;
    ASSERT_EQ(input.getSync(), drawn.sync);
    std::memcpy(input.getImage(), drawn.pixels.data(), drawn.pixels.size());
    ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0);
    ASSERT_EQ(output.getHeight(), 25);
    EXPECT_EQ(std::vector<unsigned char>(output.getImage(), output.getImage() + expected.pixels.size()),
              expected.pixels);
}

TEST_F(Mrt4Chain, StripsAreCollectedAndTheLaterStepsSeeTheWholePageAtTheLastStrip) {
    tagFILTERSIMPLEXINFO r = simplexRecord();
    r.outputInfo.lHeight = 45; // the cut-out makes the page the output's size
    CImg out;
    CImg first = page(10, 16, 1, 300, 1), middle = page(10, 16, 1, 300, 2), last = page(5, 16, 1, 300, 3);
    steps();
    ASSERT_EQ(FilterSimplexFirst(chain, out, first, &r), 0);
    EXPECT_TRUE(out.isNull()); // the strip went into the collection
    EXPECT_EQ(steps(), inState({"CCollectArrayForJpeg", "CExtendBitData12To16", "MakePage", "ResolutionConvert",
                                "MakePage"},
                               1));
    for (int k = 0; k < 3; ++k) {
        CImg strip = page(10, 16, 1, 300, 2);
        ASSERT_EQ(FilterSimplexMiddle(chain, out, k == 0 ? middle : strip, &r), 0);
        EXPECT_EQ(steps(), inState({"CCollectArrayForJpeg", "CExtendBitData12To16", "MakePage", "ResolutionConvert",
                                    "MakePage"},
                                   2));
    }
    ASSERT_EQ(FilterSimplexLast(chain, out, last, &r), 0);
    EXPECT_EQ(steps(), inState({"CCollectArrayForJpeg", "CExtendBitData12To16", "MakePage", "ResolutionConvert",
                                "CutOut", "MakePage"},
                               3));
    ASSERT_EQ(out.getHeight(), 45);
    for (long y = 0; y < 45; ++y)
        ASSERT_EQ(out.getImage()[y * 16], y < 10 ? 1 : y < 40 ? 2 : 3) << y;

    // A strip of another width is refused by the collection, answered 2 and logged.
    CImg a = page(10, 16), wrong = page(10, 24);
    ASSERT_EQ(FilterSimplexFirst(chain, out, a, &r), 0);
    steps();
    EXPECT_EQ(FilterSimplexMiddle(chain, out, wrong, &r), 2);
    EXPECT_EQ(steps(), (std::vector<std::string>{"CCollectArrayForJpeg[2]=2"}));
}

TEST_F(Mrt4Chain, LargeColourPagesInStripsComeBackByteForByteOnEveryPage) {
    // Several megabytes, so the joined page takes the large-buffer path; uneven last strip.
    constexpr long width = 1240, height = 1203, lines = 200;
    tagFILTERSIMPLEXINFO r = simplexRecord(3);
    r.scanInfo = r.outputInfo = desc(width, height, 8, 3, 300);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<unsigned char> expected;
        CImg out;
        for (long y = 0; y < height; y += lines) {
            CImg strip;
            ASSERT_TRUE(strip.createImg(width, std::min(lines, height - y), 8, 3, 0, 300, 300));
            for (unsigned long i = 0; i < strip.getImageSize(); ++i)
                strip.getImage()[i] = static_cast<unsigned char>((expected.size() + i) * 31 + pass);
            expected.insert(expected.end(), strip.getImage(), strip.getImage() + strip.getImageSize());
            const int result = y == 0                    ? FilterSimplexFirst(chain, out, strip, &r)
                               : y + lines >= height     ? FilterSimplexLast(chain, out, strip, &r)
                                                         : FilterSimplexMiddle(chain, out, strip, &r);
            ASSERT_EQ(result, 0) << pass << " " << y;
        }
        ASSERT_EQ(out.getHeight(), height);
        ASSERT_EQ(out.getImageSize(), expected.size());
        EXPECT_EQ(std::memcmp(out.getImage(), expected.data(), expected.size()), 0) << pass;
    }
}

TEST_F(Mrt4Chain, DuplexPagesRunBothSidesAndAFolioPageJoinsThem) {
    tagFILTERDUPLEXINFO r = duplexRecord();
    // (no detection records: a side 16 pixels wide is narrower than the outline's 2 mm erase length)
    r.normal[1].bInverse = true;
    // Raw rows hold both sides, front samples at even places and the back's at odd ones.
    CImg f, b, frontIn = page(25, 32, 1, 300, 1), backIn;
    for (long i = 1; i < 32 * 25; i += 2)
        frontIn.getImage()[i] = 2;
    steps();
    ASSERT_EQ(FilterDuplex(f, b, frontIn, backIn, &r), 0);
    EXPECT_EQ(steps(), inState({"CCollectArrayForJpeg", "CutOffset", "CutOffset", "MakePage",
                                "ResolutionConvert", "CutOut", "MakePage", "ResolutionConvert", "CutOut", "MakePage",
                                "Inverse", "MakePage"},
                               0));
    EXPECT_EQ(f.getImage()[0], 1);
    EXPECT_EQ(b.getImage()[0], 255 - 2); // the back is inverted
    // JPEG data: each side's stream through the collection.
    r.scanInfo.ulRGBOrder = 3;
    CImg f2, b2, frontJpeg = jpegStream(page(25)), backJpeg = jpegStream(page(25));
    ASSERT_EQ(FilterDuplex(f2, b2, frontJpeg, backJpeg, &r), 0);
    const auto lines = steps();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CCollectArrayForJpeg[0]=0");
    EXPECT_EQ(lines[1], "CCollectArrayForJpeg[0]=0");
    // A folio page: the back is joined to the right of the front.
    r.scanInfo.ulRGBOrder = 0;
    r.bFolio = true;
    CImg f3, b3, frontFolio = page(25, 32, 1, 300, 1), backFolio;
    for (long i = 1; i < 32 * 25; i += 2)
        frontFolio.getImage()[i] = 2;
    ASSERT_EQ(FilterDuplex(f3, b3, frontFolio, backFolio, &r), 0);
    ASSERT_EQ(f3.getWidth(), 32);
    EXPECT_EQ(f3.getHeight(), 25);
    EXPECT_EQ(f3.getImage()[15], 1);
    EXPECT_EQ(f3.getImage()[16], 2); // the joined page takes the front side's steps: no inversion
    EXPECT_TRUE(b3.isNull());
    EXPECT_TRUE(logged("PutImageOnSide.IP[0] return 0"));
}

// Duplex pages given in strips come out as the same pages given whole, one page per side or the
// joined folio page; until the last strip both outputs stay empty.
TEST_F(Mrt4Chain, DuplexPagesInStripsComeOutAsTheWholePages) {
    constexpr long width = 40, height = 30;
    tagGRCINFO frontTones{}, backTones{};
    frontTones.ulSize = backTones.ulSize = sizeof(tagGRCINFO);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 256; ++i) {
            frontTones.ucTables[t][i] = static_cast<unsigned char>(255 - i);
            backTones.ucTables[t][i] = static_cast<unsigned char>(i / 2);
        }
    tagROTATE90XINFO turn{16, 90};
    tagREVERSEINFO mirror{16, 0};
    tagEMPHASISEDGEINFO edge{16, 2};
    tagGRAYTOBINARYINFO binary{32, 3, 128, 0};
    using Set = void (*)(tagFILTERDUPLEXINFO&, tagGRCINFO*, tagGRCINFO*, tagROTATE90XINFO*, tagREVERSEINFO*,
                         tagEMPHASISEDGEINFO*, tagGRAYTOBINARYINFO*);
    const struct {
        const char* what;
        Set set;
    } cases[] = {
        {"plain", [](auto&, auto*, auto*, auto*, auto*, auto*, auto*) {}},
        {"tones per side", [](tagFILTERDUPLEXINFO& r, tagGRCINFO* f, tagGRCINFO* b, auto*, auto*, auto*, auto*) {
             r.normal[0].pGRCInfo = f;
             r.normal[1].pGRCInfo = b;
         }},
        {"turned sides, grey back inverted",
         [](tagFILTERDUPLEXINFO& r, auto*, auto*, tagROTATE90XINFO* t, auto*, auto*, auto*) {
             r.normal[0].pRotate90xInfo = r.normal[1].pRotate90xInfo = t;
             r.normal[1].bInverse = r.outputInfo.lSpp == 1; // (inversion takes no colour page)
         }},
        {"mirrored back, front edges",
         [](tagFILTERDUPLEXINFO& r, auto*, auto*, auto*, tagREVERSEINFO* m, tagEMPHASISEDGEINFO* e, auto*) {
             r.normal[1].pReverseInfo = m;
             r.normal[0].pEmphasisEdgeInfo = e;
         }},
        {"4-bit grey", [](tagFILTERDUPLEXINFO& r, auto*, auto*, auto*, auto*, auto*, auto*) {
             r.outputInfo.lBps = 4;
         }},
        {"bilevel", [](tagFILTERDUPLEXINFO& r, auto*, auto*, auto*, auto*, auto*, tagGRAYTOBINARYINFO* b) {
             r.outputInfo.lBps = 1;
             r.normal[0].pGrayToBinaryInfo = r.normal[1].pGrayToBinaryInfo = b;
         }},
    };
    auto same = [](const CImg& a, const CImg& b) {
        return a.isNull() == b.isNull() && a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
               a.getBps() == b.getBps() && a.getImageSize() == b.getImageSize() &&
               (a.isNull() || std::memcmp(a.getImage(), b.getImage(), a.getImageSize()) == 0);
    };
    for (long spp : {1L, 3L})
        for (bool folio : {false, true})
            for (const auto& c : cases) {
                const std::string what = std::string(c.what) + (folio ? " folio" : "") + " spp " + std::to_string(spp);
                tagFILTERDUPLEXINFO r = duplexRecord();
                r.scanInfo = r.outputInfo = desc(width, height, 8, spp, 300);
                r.bFolio = folio;
                c.set(r, &frontTones, &backTones, &turn, &mirror, &edge, &binary);
                // Raw rows holding both sides.
                CImg raw = page(height, 2 * width, spp);
                for (unsigned long i = 0; i < raw.getImageSize(); ++i)
                    raw.getImage()[i] = static_cast<unsigned char>((i * 7919) >> 3);
                CImg wholeFront, wholeBack, input = raw;
                ASSERT_EQ(FilterDuplex(chain, wholeFront, wholeBack, input, &r), 0) << what;
                ASSERT_FALSE(wholeFront.isNull()) << what;
                EXPECT_EQ(wholeBack.isNull(), folio) << what;
                CImg front, back;
                long y = 0;
                const long heights[] = {7, 5, 11, 7};
                for (int k = 0; k < 4; ++k) {
                    CImg strip = page(heights[k], 2 * width, spp);
                    std::memcpy(strip.getImage(), raw.getImage() + y * raw.getSync(), strip.getImageSize());
                    y += heights[k];
                    const int result = k == 0   ? FilterDuplexFirst(chain, front, back, strip, &r)
                                       : k == 3 ? FilterDuplexLast(chain, front, back, strip, &r)
                                                : FilterDuplexMiddle(chain, front, back, strip, &r);
                    ASSERT_EQ(result, 0) << what << " strip " << k;
                    if (k < 3) {
                        EXPECT_TRUE(front.isNull() && back.isNull() && strip.isNull()) << what << " strip " << k;
                    }
                }
                EXPECT_TRUE(same(front, wholeFront)) << what;
                EXPECT_TRUE(same(back, wholeBack)) << what;
            }
}


// Where the collected lines are corrected and reduced as they come, the reduction still counts as
// the step it stands for: the log names every step the chain runs, for whole pages and in strips.
TEST_F(Mrt4Chain, StepsDoneAheadOfTheirTurnAreLoggedInTheirTurn) {
    constexpr long half = 40, height = 24;
    const long sync = (2 * half * 12 + 7) / 8;
    CImg raw;
    ASSERT_TRUE(raw.createImg(0, 0, 2 * half, height, sync, 12, 3, Mrl::PLANE_ORDER, 300, 300));
    for (unsigned long i = 0; i < raw.getImageSize(); ++i)
        raw.getImage()[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    // Flat references: white well above every sample, black at zero.
    tagSHADINGINFO references[2];
    for (tagSHADINGINFO& r : references) {
        r.ulSize = sizeof r;
        ASSERT_TRUE(r.white.createImg(half, 1, 16, 3, Mrl::PLANE_ORDER, 300, 300));
        ASSERT_TRUE(r.black.createImg(half, 1, 16, 3, Mrl::PLANE_ORDER, 300, 300));
        auto* w = reinterpret_cast<uint16_t*>(r.white.getImage());
        for (unsigned long i = 0; i < r.white.getImageSize() / 2; ++i)
            w[i] = 60000;
        std::memset(r.black.getImage(), 0, r.black.getImageSize());
    }
    tagFILTERDUPLEXINFO r = duplexRecord();
    r.scanInfo = desc(half, height, 12, 3, 300);
    r.scanInfo.ulRGBOrder = Mrl::PLANE_ORDER;
    r.scanInfo.lSync = sync / 2;
    r.outputInfo = desc(half / 2, height / 2, 8, 3, 150);
    for (int s = 0; s < 2; ++s)
        r.special[s].pShadingInfo = &references[s];
    const std::vector<std::string> side = {"Shading", "MakePage", "ResolutionConvert", "CutOut"};
    std::vector<std::string> expected = {"CCollectArrayForJpeg", "CutOffset", "CutOffset"};
    expected.insert(expected.end(), side.begin(), side.end());
    expected.insert(expected.end(), side.begin(), side.end());
    expected.insert(expected.end(), {"MakePage", "MakePage"});
    CImg input = raw, front, back;
    steps();
    ASSERT_EQ(FilterDuplex(chain, front, back, input, &r), 0);
    EXPECT_EQ(steps(), inState(expected, 0));
    ASSERT_EQ(front.getWidth(), half / 2);
    ASSERT_EQ(back.getHeight(), height / 2);
    // The same page in two strips: the last one runs the steps on the whole page.
    CImg a, b, f, k;
    ASSERT_TRUE(a.createImg(0, 0, 2 * half, 10, sync, 12, 3, Mrl::PLANE_ORDER, 300, 300));
    ASSERT_TRUE(b.createImg(0, 0, 2 * half, height - 10, sync, 12, 3, Mrl::PLANE_ORDER, 300, 300));
    std::memcpy(a.getImage(), raw.getImage(), a.getImageSize());
    std::memcpy(b.getImage(), raw.getImage() + a.getImageSize(), b.getImageSize());
    ASSERT_EQ(FilterDuplexFirst(chain, f, k, a, &r), 0);
    steps();
    ASSERT_EQ(FilterDuplexLast(chain, f, k, b, &r), 0);
    EXPECT_EQ(steps(), inState(expected, 3));
    ASSERT_FALSE(f.isNull());
    EXPECT_EQ(std::memcmp(f.getImage(), front.getImage(), front.getImageSize()), 0);
}


TEST_F(Mrt4Chain, DoorsRefuseMissingAndWrongRecordsWithoutTouchingImages) {
    CImg input = page(4), output = page(2);
    unsigned char* in = input.getImage();
    unsigned char* out = output.getImage();
    EXPECT_EQ(FilterSimplex(chain, output, input, nullptr), 2);
    EXPECT_EQ(FilterSimplex(output, input, nullptr), 2);
    EXPECT_EQ(input.getImage(), in);
    EXPECT_EQ(output.getImage(), out);
    CImg back = page(3);
    EXPECT_EQ(FilterDuplex(chain, output, back, input, nullptr), 2);
    EXPECT_EQ(back.getHeight(), 3);

    unsigned char wrong[768] = {};
    const unsigned long size = 500;
    std::memcpy(wrong, &size, sizeof size);
    EXPECT_EQ(FilterSimplex(chain, output, input, reinterpret_cast<tagFILTERSIMPLEXINFO*>(wrong)), 2);
    EXPECT_TRUE(logged("CSpecialFilter::setInfo return RTN_PAR. (500 is not match info sizes.)"));
    EXPECT_EQ(FilterSimplex(chain, output, input, reinterpret_cast<tagFILTERSIMPLEXINFO*>(wrong)), 2);
    EXPECT_EQ(output.getImage(), out);

    // A duplex call whose chain fails keeps the back output.
    tagFILTERDUPLEXINFO r = duplexRecord();
    r.normal[0].bAutoSize = true; // without its four-point record
    CImg keptBack = page(6);
    unsigned char* kept = keptBack.getImage();
    EXPECT_EQ(FilterDuplex(chain, output, keptBack, input, &r), 2);
    EXPECT_EQ(keptBack.getImage(), kept);
    EXPECT_EQ(output.getImage(), out);
    tagFILTERSIMPLEXINFO noResolution = simplexRecord();
    noResolution.scanInfo.lYResolution = 0;
    EXPECT_EQ(FilterSimplex(chain, output, input, &noResolution), 2);
}

TEST_F(Mrt4Chain, NormalFilterAloneAndTheOcrFolder) {
    tagFILTERSIMPLEXINFO r = simplexRecord();
    r.normal.bInverse = true;
    CImg input = page(5), output;
    steps();
    ASSERT_EQ(NormalFilterSimplex(output, input, &r, false), 0);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Inverse[0]=0"}));
    EXPECT_EQ(output.getHeight(), 5);
    EXPECT_EQ(setOcrPath(nullptr), -1);
    EXPECT_EQ(setOcrPath("/opt/ocr/"), 0);
    EXPECT_EQ(setOcrPath(std::string(1024, 'a').c_str()), -1);
    EXPECT_EQ(setOcrPath(std::string(1023, 'a').c_str()), 0);
}

// A normal record of an older version ends before the fields of the later ones: whatever the
// driver left in the rest of the slot, their steps stay off.
TEST_F(Mrt4Chain, AnOlderNormalRecordLeavesTheStepsOfLaterVersionsOff) {
    tagEPUBFILTERINFO epub{16, 1};
    tagSKEWCORRECTIONINFO skew{16, 1, 1};
    tagBINIPFILTERINFO bilevelFilter{16, 1};
    tagGRAYTOBINARYINFO binary{32, 3, 128, 0};
    const std::vector<std::string> before = {"CCollectArrayForJpeg", "CExtendBitData12To16", "MakePage",
                                             "ResolutionConvert", "CutOut"};
    const struct {
        unsigned long version;
        std::vector<std::string> later; // between the cut-out and the binarisation
        std::vector<std::string> after; // after the binarisation
    } cases[] = {
        {120, {}, {}},
        {136, {"DetectRes", "ColorSaturate"}, {}},
        {144, {"DetectRes", "ColorSaturate"}, {"EPubFilter"}},
        {160, {"DetectRes", "ColorSaturate"}, {"EPubFilter"}},
        {168, {"DetectRes", "ColorSaturate"}, {"EPubFilter", "BinIPFilter"}},
    };
    for (const auto& c : cases) {
        tagFILTERSIMPLEXINFO r = simplexRecord();
        r.scanInfo = desc(64, 48, 8, 1, 300);
        r.outputInfo = desc(64, 48, 1, 1, 300);
        r.normal.ulSize = c.version;
        r.normal.pGrayToBinaryInfo = &binary;
        r.normal.bDetectResolution = 1;
        r.normal.bColorSaturation = 1;
        r.normal.pEPubFilterInfo = &epub;
        r.normal.pSkewCorrectionInfo = &skew;
        r.normal.bPhoto = 1;
        r.normal.pBinIPFilterInfo = &bilevelFilter;
        CImg input = page(48, 64), output;
        for (unsigned long i = 0; i < input.getImageSize(); ++i)
            input.getImage()[i] = i % 64 < 32 ? 30 : 220;
        steps();
        ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0) << c.version;
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), c.later.begin(), c.later.end());
        expected.push_back("GrayToBinary");
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        expected.push_back("MakePage");
        EXPECT_EQ(steps(), inState(expected, 0)) << c.version;
        EXPECT_EQ(output.getBps(), 1) << c.version;
    }
}


TEST(Mrt4ChainOffsets, OffsetAndDummyPixels) {
    EXPECT_EQ(getOffset(300), 0);
    setOffset(2540);
    EXPECT_EQ(getOffset(300), 30);
    EXPECT_EQ(getOffset(0), 0);
    setOffset(-1);
    EXPECT_EQ(getOffset(600), 0);
    setOffset(-2540);
    EXPECT_EQ(getOffset(300), -30);
    setOffset(0);
    for (long dpi : {200, 300, 600})
        EXPECT_EQ(getDummyPixelCount(dpi), 0) << dpi;
    deletePixvo(nullptr);
}

TEST(Mrt4ChainLibrary, LoadsByFileAndResolvesTheMangledNames) {
    void* library = dlopen(pellix_test_path("Mrt4ChainTests", "PIXVO_MRT4_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Create = void* (*)();
    using Delete = void (*)(void*);
    using Filter = int (*)(void*, CImg&, CImg&, tagFILTERSIMPLEXINFO*);
    auto create = reinterpret_cast<Create>(dlsym(library, "_ZN3Mrl5Pixvo4MRT411createPixvoEv"));
    auto destroy = reinterpret_cast<Delete>(dlsym(library, "_ZN3Mrl5Pixvo4MRT411deletePixvoEPv"));
    auto filter = reinterpret_cast<Filter>(
        dlsym(library, "_ZN3Mrl5Pixvo4MRT413FilterSimplexEPvRNS0_4CImgES4_PNS1_20tagFILTERSIMPLEXINFOE"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_NE(dlsym(library, "_ZN3Mrl5Pixvo4MRT413FilterSimplexERNS0_4CImgES3_PNS1_20tagFILTERSIMPLEXINFOE"), nullptr);
    void* handle = create();
    ASSERT_NE(handle, nullptr);
    tagFILTERSIMPLEXINFO r = simplexRecord();
    r.outputInfo.lHeight = 8; // the cut-out makes the page the output's size
    CImg input = page(8), output;
    EXPECT_EQ(filter(handle, output, input, &r), 0);
    EXPECT_EQ(output.getHeight(), 8);
    EXPECT_EQ(filter(handle, output, input, nullptr), 2);
    destroy(handle);
    dlclose(library);
}
