// The front library's optical code lines in the core's symbols, and the front library's number for
// each optical font name.

#include "EarlyLogHome.h"
#include "PluginMain.h"

#include <gtest/gtest.h>

namespace pellix::test::tolvan {
namespace {

TEST(OcrCodeLine, EachFontFamilyTakesItsOwnSymbolsAndOtherFontsKeepTheText) {
    struct Case {
        const char* font;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"ocra", "<12>34]", "b12d34f"},
        {"OCRA Numeric", "<1>", "b1d"},
        {"ocra ocrb euro", "]", "f"},
        {"OCRB", "<12>34]", "<12>34]"},
        {"E13B", ":1<2;3=4?", "d1c2b3-4!"},
        {"e13b and ocrb-uk", ":", "d"},
        {"E13B+OCR", "?", "!"},
        {"CMC7", ":1>", ":1>"},
        {"", "<>", "<>"},
    };
    for (const Case& c : cases) {
        std::string line = "left over";
        PluginMain::TranslateDriverToPellixOCRCodeLine(c.font, c.text, line);
        EXPECT_EQ(line, c.expected) << c.font;
    }
    std::string line = "left over";
    PluginMain::TranslateDriverToPellixOCRCodeLine("OCRA", nullptr, line);
    EXPECT_EQ(line, "");
}

TEST(OcrFontNumber, NamesInAnyCaseFirstMatchAndOneForAnythingElse) {
    const std::pair<const char*, int> cases[] = {
        {"E13B", 5},
        {"ocra numeric", 1},
        {"OCRB Numeric", 2},
        {"OCRA OCRB Euro", 3},
        {"OCRB UK", 4},
        {"OCRA", 7},
        {"ocrb", 8},
        {"1403 Numeric", 9},
        {"OCRAN 1403", 10},
        {"E13B and OCRB-UK", 6},
        {"Barcode 1D Code 128", 16},
        {"Barcode 1D Code 39", 17},
        {"Barcode 1D Interleaved 2 of 5", 19},
        {"barcode 1d upca", 19},
        {"Barcode 1D EAN13", 20},
        {"Barcode 1D UPCE", 21},
        {"Barcode 1D EAN8", 22},
        {"BARCODE 2D PDF417", 23},
        {"", 1},
        {"OCRA ", 1},
        {"CMC7", 1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PluginMain::GetTolvanOCRFont(name), number) << '"' << name << '"';
}

} // namespace
} // namespace pellix::test::tolvan
