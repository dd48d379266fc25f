// Text to the 12-dot printer bitmap with a column-coded font written by the test.

#include "BrenmarTestSupport.h"
#include "DeviceCoreSupport.h"
#include "PrinterString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

using brm::Lq22xPrinterString;
using brm::PrinterString;

// Column word i of the glyph for `code`; the top four bits are set to show they are ignored.
unsigned ColumnWord(unsigned code, unsigned i) { return 0xF000 | ((code * 37 + i * 11 + 1) & 0xFFF); }

class PrinterStringTest : public brenmar::test::BrenmarTest {
protected:
    void SetUp() override {
        std::vector<uint8_t> font(2048, 0);
        for (unsigned code = 0x21; code <= 0x7F; ++code)
            for (unsigned i = 0; i < 10; ++i) {
                const unsigned word = ColumnWord(code, i);
                font[(code - 0x20) * 20 + 2 * i] = static_cast<uint8_t>(word);
                font[(code - 0x20) * 20 + 2 * i + 1] = static_cast<uint8_t>(word >> 8);
            }
        brenmar::test::WriteBytes("font.bin", font);
    }
    // Checks every dot of a rendering of `text` (blanks have no dots) and the fill after it.
    static void ExpectRendering(const unsigned char* bitmap, const std::string& text, unsigned width) {
        ASSERT_EQ(width, text.size() * 10);
        const unsigned rowBytes = (width + 31) / 32 * 4;
        for (unsigned r = 0; r < 12; ++r)
            for (unsigned c = 0; c < rowBytes * 8; ++c) {
                unsigned want = 0;
                if (c < width) {
                    const unsigned code = static_cast<unsigned char>(text[c / 10]);
                    want = code > 0x20 && code <= 0x7F ? (ColumnWord(code, c % 10) >> r) & 1 : 0;
                }
                const unsigned got = (bitmap[r * rowBytes + c / 8] >> (7 - c % 8)) & 1;
                ASSERT_EQ(got, want) << "row " << r << " column " << c;
            }
    }
    static unsigned char* U(const char* s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s)); }
};

TEST_F(PrinterStringTest, RendersTextColumnByColumnInRowsOfWholeWords) {
    auto printer = std::make_unique<PrinterString>(const_cast<char*>("font.bin"), 0);
    const std::string texts[] = {"AB", "xyz", "Pay to the order of 123.45", std::string(33, 'W')};
    for (const auto& text : texts) {
        unsigned width = 0, height = 0;
        ASSERT_EQ(printer->FromStringToBmp(U(text.c_str()), 0, &width, &height, 1), 1) << text;
        EXPECT_EQ(height, 12u);
        ExpectRendering(printer->Bitmap(), text, width);
    }
    unsigned width = 0, height = 0;
    ASSERT_EQ(printer->FromStringToBmp(U("AB"), 0, &width, &height, 1), 1);
    EXPECT_EQ(width, 20u);
    ASSERT_EQ(printer->FromStringToBmp(U(""), 0, &width, &height, 1), 1);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
}

TEST_F(PrinterStringTest, SplitsLinesAtCarriageReturnsAndLineFeeds) {
    auto printer = std::make_unique<PrinterString>(const_cast<char*>("font.bin"), 0);
    struct Case {
        const char* text;
        unsigned lines;
        std::string printed;
    } cases[] = {
        {"AB\rCD", 1, "AB"},
        {"AB\r\nCD", 1, "AB"},
        {"AB\nCD", 4, "AB"},
        {"\r\nXY", 1, ""},
        {"\r\nXY", 2, ""},
        {"ABC", 0, ""},
        {"ABC\r", 1, "ABC"},
    };
    for (const auto& c : cases) {
        unsigned width = 99, height = 99;
        ASSERT_EQ(printer->FromStringToBmp(U(c.text), 0, &width, &height, c.lines), 1) << c.text;
        if (c.printed.empty())
            EXPECT_EQ(width, 0u) << c.text;
        else
            ExpectRendering(printer->Bitmap(), c.printed, width);
    }
    // Straight to the proprietary rendering a carriage return prints as a blank.
    unsigned width = 0, height = 0;
    ASSERT_EQ(printer->FromStringToBmpUsingProprietaryFont(U("A\rB"), 3, &width, &height), 1);
    ExpectRendering(printer->Bitmap(), "A B", width);
}

TEST_F(PrinterStringTest, LongTextIsCutWithoutTouchingTheCallersMemory) {
    auto printer = std::make_unique<PrinterString>(const_cast<char*>("font.bin"), 0);
    // The text lies in a read-only page: a write into it would fault.
    const size_t page = 4096 * 2;
    void* memory = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::string text;
    for (int i = 0; i < 1100; ++i)
        text += static_cast<char>(i % 7 == 0 ? 0x01 : 'a' + i % 26);
    std::memcpy(memory, text.c_str(), text.size() + 1);
    ASSERT_EQ(::mprotect(memory, page, PROT_READ), 0);
    unsigned width = 0, height = 0;
    EXPECT_EQ(printer->FromStringToBmp(static_cast<unsigned char*>(memory), 0, &width, &height, 1), 1);
    EXPECT_EQ(width, 10220u);
    ExpectRendering(printer->Bitmap(), text.substr(0, 1022), width);
    EXPECT_EQ(std::string(static_cast<char*>(memory)), text);
    ::munmap(memory, page);

    Lq22xPrinterString older(const_cast<char*>("font.bin"), 0);
    ASSERT_EQ(older.FromStringToBmp(U(text.c_str()), static_cast<unsigned>(text.size()), &width, &height), 1);
    EXPECT_EQ(width, 8150u);
    ExpectRendering(older.Bitmap(), text.substr(0, 815), width);
}

TEST_F(PrinterStringTest, FontNamesAndMissingFonts) {
    auto printer = std::make_unique<PrinterString>();
    const std::string longName(128, 'F');
    EXPECT_EQ(printer->SetFont(U(longName.c_str()), 10, 1, 2, 3), 1);
    EXPECT_STREQ(printer->SystemFontName(), "");
    const std::string name(127, 'F');
    EXPECT_EQ(printer->SetFont(U(name.c_str()), 10, 1, 2, 3), 1);
    unsigned width = 0, height = 0;
    EXPECT_EQ(printer->FromStringToBmp(U("AB"), 0, &width, &height, 1), 0);
    EXPECT_EQ(printer->Error(), 1);
    EXPECT_EQ(width, 0u);

    // No font: blanks, and an empty name selects the default file in the working folder.
    auto blank = std::make_unique<PrinterString>(const_cast<char*>("absent.bin"), 0);
    EXPECT_EQ(blank->InitProprietaryFont(const_cast<char*>("absent.bin"), 0), 0);
    ASSERT_EQ(blank->FromStringToBmp(U("AB"), 0, &width, &height, 1), 1);
    ExpectRendering(blank->Bitmap(), "  ", width);
    EXPECT_EQ(blank->InitProprietaryFont(const_cast<char*>(""), 0), 0);
    std::filesystem::copy_file("font.bin", PrinterString::kDefaultFont);
    EXPECT_EQ(blank->InitProprietaryFont(const_cast<char*>(""), 0), 1);
    ASSERT_EQ(blank->FromStringToBmp(U("AB"), 0, &width, &height, 1), 1);
    ExpectRendering(blank->Bitmap(), "AB", width);

    double x = 0, y = 0;
    PrinterString::CalcRot(1, 0, 90, &x, &y);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, -1, 1e-9);
    EXPECT_DOUBLE_EQ(PrinterString::Radian(180), 3.1415926535);
}

TEST_F(PrinterStringTest, TheBuiltFontPrintsEveryCharacterAsItsOwnMark) {
    std::filesystem::copy_file(BRENMAR_PRINTER_FONT, PrinterString::kDefaultFont);
    ASSERT_EQ(std::filesystem::file_size(PrinterString::kDefaultFont), 2048u);
    auto printer = std::make_unique<PrinterString>(const_cast<char*>(""), 0);
    std::vector<std::vector<unsigned char>> seen;
    for (int code = 0x21; code <= 0x7F; ++code) {
        const unsigned char text[2] = {static_cast<unsigned char>(code), 0};
        unsigned width = 0, height = 0;
        ASSERT_EQ(printer->FromStringToBmp(const_cast<unsigned char*>(text), 0, &width, &height, 1), 1);
        ASSERT_EQ(width, 10u);
        ASSERT_EQ(height, 12u);
        std::vector<unsigned char> rows(printer->Bitmap(), printer->Bitmap() + 48);
        EXPECT_NE(rows, std::vector<unsigned char>(48, 0)) << code;
        for (const auto& other : seen)
            ASSERT_NE(rows, other) << code;
        seen.push_back(rows);
    }
}

} // namespace
