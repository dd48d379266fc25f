// A check's printed E-13B line read from the scanned bitmap on its way to a file or a record: the
// magnetic line's rejects are filled from the image when the optical check is on.
#include "ConvertTestSupport.h"
#include "E13bLines.h"

#include <string>

namespace brenmar::converttest {
namespace {

constexpr int kInk = 30, kPaper = 210;

// The code line drawn from the font's geometry, as an 8- or 4-bit grey DIB.
Bytes LineDib(const std::string& text, int bits) {
    e13blines::Settings settings;
    const Bytes plane = e13blines::Render(text, settings);
    const int64_t planeRow = (settings.width + 7) / 8;
    return Dib(settings.width, settings.height, bits, [&](int x, int y) {
        const bool ink = (plane[8 + y * planeRow + x / 8] >> (7 - x % 8)) & 1;
        const int v = ink ? kInk : kPaper;
        return bits == 8 ? v : v >> 4;
    });
}

class DibCodeLineTest : public ConvertTest {
protected:
    DibCodeLineTest() {
        Scanner();
        brm::KELDSetParam(118, 96);
        brm::KELDSetParam(2, 1);
        brm::KELDSetParam(116, 1);
    }
};

TEST_F(DibCodeLineTest, ThePrintedLineFillsTheMagneticRejects) {
    const std::string text = "1029384756 8712";
    const std::string magnetic = "10293@4756 87@2";
    struct Case {
        int bits;
        int format; // 4 grey JPEG, 3 BMP
    };
    for (const Case& c : {Case{8, 4}, Case{8, 3}, Case{4, 3}}) {
        const Bytes dib = LineDib(text, c.bits);
        char line[256] = {};
        std::strcpy(line, magnetic.c_str());
        const std::string target = "line" + std::to_string(c.bits) + "." + std::to_string(c.format);
        EXPECT_GT(VW_CompressDIB(dib.data(), target.c_str(), c.format, 0, 0, 128, 200, line), 0);
        EXPECT_EQ(std::string(line), text) << c.bits << " " << c.format;
    }

    // The bitonal record from the same bitmap is checked the same way.
    const Bytes dib = LineDib(text, 8);
    Bytes record(8 + 1700 * 700, 0);
    char line[256] = {};
    std::strcpy(line, magnetic.c_str());
    EXPECT_GT(VW_ConvertDIB(dib.data(), Head(record), 1, 0, 0, 128, 200, line), 0);
    EXPECT_EQ(std::string(line), text);
}

TEST_F(DibCodeLineTest, TheCheckRunsOnlyWhenItsSettingsAskForIt) {
    const std::string text = "1029384756 8712";
    const std::string magnetic = "10293@4756 87@2";
    const Bytes dib = LineDib(text, 8);
    struct Case {
        int verify, font, resolution;
    };
    // Switched off, another font, or another resolution: the magnetic line stays.
    for (const Case& c : {Case{0, 1, 200}, Case{1, 2, 200}, Case{1, 1, 240}}) {
        brm::KELDSetParam(116, c.verify);
        brm::KELDSetParam(2, c.font);
        char line[256] = {};
        std::strcpy(line, magnetic.c_str());
        EXPECT_GT(VW_CompressDIB(dib.data(), "off.bmp", 3, 0, 0, 128, c.resolution, line), 0);
        EXPECT_EQ(std::string(line), magnetic) << c.verify << " " << c.font << " " << c.resolution;
    }
    // Without a code-line buffer the image is still written.
    brm::KELDSetParam(116, 1);
    brm::KELDSetParam(2, 1);
    EXPECT_GT(VW_CompressDIB(dib.data(), "none.bmp", 3, 0, 0, 128, 200, nullptr), 0);
}

} // namespace
} // namespace brenmar::converttest
