// The bitmap font on sheets of the test's own: pen movement, skipped characters, the bit copy off
// the byte grid, the copy modes, the sheet's conversion to each page format, and the refusals.
#include "FontSheets.h"
#include "Mrl/BmpFont.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Mrl::Pixvo;
using fonttest::at;
using fonttest::codeAt;
using fonttest::bit;

namespace {

// Each cell is filled with its index (code - 32), so a page pixel names the code painted there.
struct FontOnIndexSheet : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("index.bmp");
    void SetUp() override {
        ASSERT_TRUE(fonttest::writeGreySheet(path, 10, 20, [](int code, long, long) {
            return static_cast<unsigned char>(code - 32);
        }));
    }
    std::unique_ptr<CMrlBmpFont> font(uint32_t mode = 0, int32_t pitch = 12, int32_t linePitch = 24) {
        const MrlBmpFontInfo info{36, 10, 20, pitch, linePitch, 0, 0, 0, mode};
        return std::unique_ptr<CMrlBmpFont>(CMrlBmpFont::Create(path.c_str(), info));
    }
};

} // namespace

TEST_F(FontOnIndexSheet, LinesAndCharactersMoveThePenByTheirPitches) {
    auto f = font();
    ASSERT_TRUE(f);
    CImg page = fonttest::page(100, 80, 8, 1, 255);
    ASSERT_TRUE(f->PaintString(page, false, 10, 20, "AB\nD"));
    struct Probe {
        long x, y;
        int code;
    };
    const Probe probes[] = {{10, 20, 'A'}, {19, 39, 'A'}, {22, 20, 'B'}, {31, 39, 'B'}, {10, 44, 'D'},
                            {19, 63, 'D'}, {9, 20, -1},   {32, 20, -1},  {10, 40, -1},  {20, 44, -1}};
    for (const Probe& p : probes)
        EXPECT_EQ(codeAt(page, p.x, p.y), p.code) << p.x << "," << p.y;
    const long* r = f->lastRect();
    EXPECT_EQ(std::vector<long>(r, r + 4), (std::vector<long>{10, 20, 32, 64}));
}

TEST_F(FontOnIndexSheet, VerticalTextMovesDownAndLineFeedsMoveLeft) {
    auto f = font();
    ASSERT_TRUE(f);
    CImg page = fonttest::page(100, 100, 8, 1, 255);
    ASSERT_TRUE(f->PaintString(page, true, 50, 10, "AB\nC"));
    EXPECT_EQ(codeAt(page, 50, 10), 'A');
    EXPECT_EQ(codeAt(page, 50, 34), 'B');
    EXPECT_EQ(codeAt(page, 38, 10), 'C');
}

TEST_F(FontOnIndexSheet, CharactersThatCannotBePaintedAreSkippedWithoutMovingThePen) {
    struct Case {
        const char* what;
        long width;
        const char* text;
        std::vector<std::pair<long, int>> row20; // x and the code expected there
    };
    const Case cases[] = {
        {"code 200 has no cell", 100, "A\xC8" "B", {{10, 'A'}, {22, 'B'}, {34, -1}}},
        {"codes below 32 have no cell", 100, "A\x01" "B", {{10, 'A'}, {22, 'B'}, {34, -1}}},
        {"carriage return is skipped", 100, "A\rB", {{10, 'A'}, {22, 'B'}}},
        {"a cell crossing the right edge", 30, "AB", {{10, 'A'}, {22, -1}, {29, -1}}},
        {"a cell crossing the bottom edge", 100, "A\n\nB", {{10, 'A'}}},
    };
    for (const Case& c : cases) {
        auto f = font();
        ASSERT_TRUE(f);
        CImg page = fonttest::page(c.width, 50, 8, 1, 255);
        ASSERT_TRUE(f->PaintString(page, false, 10, 20, c.text)) << c.what;
        for (const auto& [x, code] : c.row20)
            EXPECT_EQ(codeAt(page, x, 21), code) << c.what << " at " << x;
    }
    auto f = font();
    CImg page = fonttest::page(100, 50, 8, 1, 255);
    CImg before(page);
    ASSERT_TRUE(f->PaintString(page, false, 10, 20, "\xC8"));
    EXPECT_EQ(std::memcmp(page.getImage(), before.getImage(), page.getImageSize()), 0);
    const long* r = f->lastRect();
    EXPECT_EQ(std::vector<long>(r, r + 4), (std::vector<long>{10, 20, 10, 20}));
    EXPECT_FALSE(f->PaintChar(page, -12, 0, 'A'));
}

TEST_F(FontOnIndexSheet, CopyModesCopyOrAndThePage) {
    struct Case {
        uint32_t mode;
        unsigned char page;
        unsigned char expected; // cell of 'A' holds 33 (0x21)
    };
    const Case cases[] = {{0, 0xF0, 0x21}, {7, 0xF0, 0x21}, {1, 0xF0, 0xF1}, {2, 0xF0, 0x20}, {2, 0x0F, 0x01}};
    for (const Case& c : cases) {
        auto f = font(c.mode);
        CImg page = fonttest::page(40, 40, 8, 1, c.page);
        ASSERT_TRUE(f->PaintString(page, false, 0, 0, "A"));
        EXPECT_EQ(at(page, 5, 5), c.expected) << "mode " << c.mode;
        EXPECT_EQ(at(page, 15, 5), c.page) << "mode " << c.mode;
    }
}

TEST(BmpFontBits, ANineBitWideBilevelFontOffTheByteGridIsCopiedBitForBit) {
    TempDir dir;
    const std::string path = dir.file("bits.bmp");
    // A pattern no byte copy could place: bit (x + y + code) % 3 == 0.
    auto ink = [](int code, long x, long y) { return (x + y + code) % 3 == 0; };
    ASSERT_TRUE(fonttest::writeBitSheet(path, 9, 5, ink));
    for (uint32_t mode : {0u, 1u, 2u}) {
        std::unique_ptr<CMrlBmpFont> f(CMrlBmpFont::Create(path.c_str(), {36, 9, 5, 9, 5, 0, 0, 0, mode}));
        ASSERT_TRUE(f);
        CImg page = fonttest::page(40, 8, 1, 1, 0);
        // A page of alternating bits, so that the bits outside the cell show any overwrite.
        for (unsigned long i = 0; i < page.getImageSize(); ++i)
            page.getImage()[i] = 0xA5;
        CImg before(page);
        ASSERT_TRUE(f->PaintString(page, false, 3, 1, "Q"));
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 40; ++x) {
                const bool old = bit(before, x, y);
                bool want = old;
                if (x >= 3 && x < 12 && y >= 1 && y < 6) {
                    const bool glyph = ink('Q', x - 3, y - 1);
                    want = mode == 1 ? (old || glyph) : mode == 2 ? (old && glyph) : glyph;
                }
                ASSERT_EQ(bit(page, x, y), want) << "mode " << mode << " at " << x << "," << y;
            }
    }
}

TEST(BmpFontFormats, AGreySheetPaintsDarkInkOnEveryPageFormat) {
    TempDir dir;
    const std::string path = dir.file("ink.bmp");
    // Ink (0) in the left half of every cell, white (255) elsewhere.
    ASSERT_TRUE(fonttest::writeGreySheet(path, 8, 8, [](int, long x, long) {
        return static_cast<unsigned char>(x < 4 ? 0 : 255);
    }));
    struct Case {
        const char* what;
        long bps, spp;
        unsigned long order;
        uint32_t mode;
    };
    const Case cases[] = {{"bilevel, OR", 1, 1, Mrl::PIXEL_ORDER, 1},
                          {"grey, AND", 8, 1, Mrl::PIXEL_ORDER, 2},
                          {"colour, AND", 8, 3, Mrl::PIXEL_ORDER, 2},
                          {"colour planes, AND", 8, 3, Mrl::PLANE_ORDER, 2}};
    for (const Case& c : cases) {
        std::unique_ptr<CMrlBmpFont> f(CMrlBmpFont::Create(path.c_str(), {36, 8, 8, 8, 8, 0, 0, 0, c.mode}));
        ASSERT_TRUE(f);
        // White pages: bilevel white is 0 (a set bit is black), grey and colour white are 255.
        CImg page = fonttest::page(24, 16, c.bps, c.spp, c.bps == 1 ? 0 : 255, 300, c.order);
        ASSERT_FALSE(page.isNull());
        ASSERT_TRUE(f->PaintString(page, false, 8, 4, "AB")) << c.what;
        for (long y = 0; y < 16; ++y)
            for (long x = 0; x < 24; ++x) {
                const bool inked = y >= 4 && y < 12 && ((x >= 8 && x < 12) || (x >= 16 && x < 20));
                if (c.bps == 1) {
                    ASSERT_EQ(bit(page, x, y), inked) << c.what << " at " << x << "," << y;
                    continue;
                }
                for (long s = 0; s < c.spp; ++s) {
                    const long planeRow = c.order == Mrl::PLANE_ORDER ? y * 3 + s : y;
                    const long column = c.order == Mrl::PLANE_ORDER ? x : x * c.spp + s;
                    ASSERT_EQ(page.getImage()[planeRow * page.getSync() + column], inked ? 0 : 255)
                        << c.what << " at " << x << "," << y << " sample " << s;
                }
            }
    }
    // Back and forth between bilevel and grey pages keeps the ink.
    std::unique_ptr<CMrlBmpFont> f(CMrlBmpFont::Create(path.c_str(), {36, 8, 8, 8, 8, 0, 0, 0, 0}));
    CImg bilevel = fonttest::page(16, 8, 1, 1, 0), grey = fonttest::page(16, 8, 8, 1, 255);
    ASSERT_TRUE(f->PaintString(bilevel, false, 0, 0, "A"));
    ASSERT_TRUE(f->PaintString(grey, false, 0, 0, "A"));
    EXPECT_TRUE(bit(bilevel, 0, 0));
    EXPECT_FALSE(bit(bilevel, 5, 0));
    EXPECT_EQ(at(grey, 0, 0), 0);
    EXPECT_EQ(at(grey, 5, 0), 255);
}

TEST(BmpFontFormats, PagesOfOtherDepthsAndEmptyPagesAreRefused) {
    TempDir dir;
    const std::string path = dir.file("s.bmp");
    ASSERT_TRUE(fonttest::writeGreySheet(path, 8, 8, [](int, long, long) { return 0; }));
    std::unique_ptr<CMrlBmpFont> f(CMrlBmpFont::Create(path.c_str(), {36, 8, 8, 8, 8, 0, 0, 0, 2}));
    ASSERT_TRUE(f);
    CImg deep = fonttest::page(16, 16, 16, 1, 0), empty;
    EXPECT_FALSE(f->PaintString(deep, false, 0, 0, "A"));
    EXPECT_FALSE(f->PaintString(empty, false, 0, 0, "A"));
    EXPECT_FALSE(f->SetFontImgFormat(4, 1));
    EXPECT_EQ(f->sheet().getBpp(), 8);
}

TEST(BmpFontCreate, BadDescriptionsAndSheetsGiveNoFont) {
    TempDir dir;
    const std::string sheet = dir.file("sheet.bmp"), odd = dir.file("odd.bmp"), junk = dir.file("junk.bmp");
    ASSERT_TRUE(fonttest::writeGreySheet(sheet, 10, 20, [](int, long, long) { return 0; }));
    writeWhole(junk, "BM not a bitmap");
    struct Case {
        const char* what;
        const std::string* path;
        MrlBmpFontInfo info;
        bool made;
    };
    const Case cases[] = {
        {"fits", &sheet, {36, 10, 20, 10, 20, 0, 0, 0, 0}, true},
        {"size 35", &sheet, {35, 10, 20, 10, 20, 0, 0, 0, 0}, false},
        {"width 0", &sheet, {36, 0, 20, 10, 20, 0, 0, 0, 0}, false},
        {"height 0", &sheet, {36, 10, 0, 10, 20, 0, 0, 0, 0}, false},
        {"width not a divisor of the sheet", &sheet, {36, 12, 20, 10, 20, 0, 0, 0, 0}, false},
        {"height not a divisor of the sheet", &sheet, {36, 10, 30, 10, 20, 0, 0, 0, 0}, false},
        {"no file", &odd, {36, 10, 20, 10, 20, 0, 0, 0, 0}, false},
        {"not a BMP", &junk, {36, 10, 20, 10, 20, 0, 0, 0, 0}, false},
        {"quarter turn of cells that are not square", &sheet, {36, 10, 20, 10, 20, 0, 0, 90, 0}, false},
        {"half turn without a rotation", &sheet, {36, 10, 20, 10, 20, 0, 0, 180, 0}, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CMrlBmpFont> f(CMrlBmpFont::Create(c.path->c_str(), c.info));
        EXPECT_EQ(f != nullptr, c.made) << c.what;
    }
}

namespace {

// A half turn of an 8-bit image, standing in for the chain's right-angle rotation.
bool halfTurn(CImg& image, long degrees) {
    if (degrees != 180 || image.getBpp() != 8)
        return false;
    const long w = image.getWidth(), h = image.getHeight();
    std::vector<unsigned char> copy(image.getImage(), image.getImage() + image.getImageSize());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            image.getImage()[y * image.getSync() + x] = copy[(h - 1 - y) * image.getSync() + (w - 1 - x)];
    return true;
}

} // namespace

TEST(BmpFontCreate, EveryCellIsTurnedInItsPlace) {
    TempDir dir;
    const std::string path = dir.file("turn.bmp");
    // Each cell: its index in the top-left pixel, 200 elsewhere.
    ASSERT_TRUE(fonttest::writeGreySheet(path, 6, 4, [](int code, long x, long y) {
        return static_cast<unsigned char>(x == 0 && y == 0 ? code - 32 : 200);
    }));
    CMrlBmpFont::setRotator(&halfTurn);
    std::unique_ptr<CMrlBmpFont> f(CMrlBmpFont::Create(path.c_str(), {36, 6, 4, 6, 4, 0, 0, 180, 0}));
    CMrlBmpFont::setRotator(nullptr);
    ASSERT_TRUE(f);
    for (int index : {0, 17, 127}) {
        const long cx = index % 16 * 6, cy = index / 16 * 4;
        EXPECT_EQ(at(f->sheet(), cx + 5, cy + 3), index);
        EXPECT_EQ(at(f->sheet(), cx, cy), 200);
    }
}
