// The OCR debug picture: the document's image in colour with the read characters' boxes.
#include "MrlWinFixture.h"

#include "DebugOcr.h"
#include "MrlMocr/DictionaryCharacter.h"
#include "MrlShared/MrlException.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr long kWidth = 40, kHeight = 20, kRowBytes = 40;

class DebugOcrTest : public mrlwin::test::MrlWinTest {
protected:
    void SetUp() override {
        MrlWinTest::SetUp();
        // A grey picture as the scanner's chain hands it over: white, one black pixel at (2, 1).
        m_Image.assign(size_t(kRowBytes) * kHeight, 255);
        m_Image[1 * kRowBytes + 2] = 0;
        m_Info.dwSize = sizeof m_Info;
        m_Info.Ocr.dwSize = sizeof m_Info.Ocr;
        m_Info.Ocr.lWidth = kWidth;
        m_Info.Ocr.lHeight = kHeight;
        m_Info.Ocr.lSync = kRowBytes;
        m_Info.Ocr.lResolution = 300;
        m_Info.Ocr.lBps = 8;
        m_Info.Ocr.lSpp = 1;
        m_Info.Ocr.lpImage = m_Image.data();
    }
    static void Add(CMocrString& text, tagMOCR_RECT rect) {
        tagMOCRCHARINFO c{};
        c.dwSize = sizeof c;
        c.byFirst = '1';
        c.rect = rect;
        text.AddChar(c);
    }
    // The saved picture's pixel at (x, y), y from the top, as 0xRRGGBB.
    uint32_t Pixel(long x, long y) const {
        const std::string bmp = pellix::test::ReadFile(tempFolder() + "DebugOcr_Result.bmp");
        const auto at = [&](size_t i) { return uint32_t(uint8_t(bmp.at(i))); };
        const size_t offset = at(10) | at(11) << 8 | at(12) << 16 | at(13) << 24;
        const size_t stride = (3 * kWidth + 3) / 4 * 4;
        const size_t p = offset + size_t(kHeight - 1 - y) * stride + 3 * size_t(x);
        return at(p + 2) << 16 | at(p + 1) << 8 | at(p);
    }

    std::vector<uint8_t> m_Image;
    tagMOCR_INFORMATION m_Info{};
};

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0xFF0000, kBlue = 0x0000FF;

TEST_F(DebugOcrTest, BoxesAreDrawnRedLeftAndTopBlueRightAndBottomOverTheUprightImage) {
    CMocrString text;
    Add(text, {5, 4, 15, 12});
    Add(text, {20, 6, 20, 6});   // empty: no mark
    Add(text, {30, 10, 60, 30}); // reaches past the image
    DebugOCR::DebugOcr(&m_Info, text);
    EXPECT_EQ(Pixel(2, 1), kBlack);
    EXPECT_EQ(Pixel(3, 1), kWhite);
    for (long y = 4; y < 12; ++y) {
        EXPECT_EQ(Pixel(5, y), kRed) << y;
        EXPECT_EQ(Pixel(15, y), kBlue) << y;
    }
    for (long x = 6; x < 15; ++x) {
        EXPECT_EQ(Pixel(x, 4), kRed) << x;
        EXPECT_EQ(Pixel(x, 12), kBlue) << x;
        EXPECT_EQ(Pixel(x, 8), kWhite) << x;
    }
    EXPECT_EQ(Pixel(15, 12), kWhite);  // the bottom-right corner stays unpainted
    EXPECT_EQ(Pixel(20, 6), kWhite);
    EXPECT_EQ(Pixel(30, 15), kRed);
    EXPECT_EQ(Pixel(35, 10), kRed);
    EXPECT_EQ(Pixel(35, 15), kWhite);
}

TEST_F(DebugOcrTest, ASecondPictureReplacesTheFirst) {
    CMocrString text;
    Add(text, {5, 4, 15, 12});
    DebugOCR::DebugOcr(&m_Info, text);
    const std::string first = pellix::test::ReadFile(tempFolder() + "DebugOcr_Result.bmp");
    DebugOCR::DebugOcr(&m_Info, CMocrString());
    const std::string second = pellix::test::ReadFile(tempFolder() + "DebugOcr_Result.bmp");
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    EXPECT_EQ(Pixel(5, 6), kWhite);
}

TEST_F(DebugOcrTest, ARecordIsRequired) {
    try {
        DebugOCR::DebugOcr(nullptr, CMocrString());
        ADD_FAILURE() << "no failure";
    } catch (CMrlException* failure) {
        EXPECT_EQ(failure->GetError(), 6);
        delete failure;
    }
}

// A picture whose colour copy cannot be had fails as the missing copy does, with 6, and leaves no
// picture; nothing else is thrown into the decode.
TEST_F(DebugOcrTest, APictureWithoutAColourCopyFailsWith6) {
    const std::pair<long, long> sizes[] = {{LONG_MAX / 2, 0}, {LONG_MAX, 1}};
    for (const auto& [width, height] : sizes) {
        tagMOCR_INFORMATION info = m_Info;
        info.Ocr.lWidth = width;
        info.Ocr.lHeight = height;
        info.Ocr.lSync = width;
        long code = 0;
        try {
            DebugOCR::DebugOcr(&info, CMocrString());
        } catch (CMrlException* failure) {
            code = failure->GetError();
            delete failure;
        } catch (...) {
            code = -1;
        }
        EXPECT_EQ(code, 6) << width << " x " << height;
        EXPECT_FALSE(std::filesystem::exists(tempFolder() + "DebugOcr_Result.bmp"));
    }
}

TEST(DictionaryCharacter, ANewRecordReadsZeroAndKeepsWhatIsSet) {
    CDictionaryCharacter c;
    EXPECT_EQ(c.GetChar(), 0);
    EXPECT_EQ(c.GetFont() | c.GetSensitibity() | c.GetPlurarity() | c.GetResolution(), 0);
    c.SetChar('A');
    c.SetFont(13);
    c.SetSensitibity(300);
    c.SetPlurarity(-2);
    c.SetResolution(1L << 40);
    EXPECT_EQ(c.GetChar(), 'A');
    EXPECT_EQ(c.GetFont(), 13);
    EXPECT_EQ(c.GetSensitibity(), 300);
    EXPECT_EQ(c.GetPlurarity(), -2);
    EXPECT_EQ(c.GetResolution(), 1L << 40);
}

} // namespace
