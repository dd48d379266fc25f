// The optical CMC-7 reader on drawn pages: refusals, the counting functions, band location, whole
// lines clean and with print and scan noise, borders and spaces.
#include "BrenmarTestSupport.h"
#include "Cmc7Reader.h"
#include "Cmc7Render.h"
#include "MicrWaveModel.h"
#include "ParamStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using cmc7test::Layout;
using cmc7test::Page;

class Cmc7ReaderTest : public brenmar::test::BrenmarTest {
protected:
    Cmc7ReaderTest() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }
    struct Reading {
        std::string line;
        std::string confidence;
    };
    static Reading Read(std::vector<uint8_t>& record) {
        char line[80], confidence[80];
        std::memset(line, 'x', sizeof line);
        std::memset(confidence, 'x', sizeof confidence);
        EXPECT_EQ(FindCMC7MicrMem(reinterpret_cast<KELDMemImage*>(record.data()), line, confidence), 0);
        EXPECT_LT(strnlen(line, 80), 80u);
        EXPECT_EQ(std::strlen(line), std::strlen(confidence));
        return {line, confidence};
    }
    static Reading Read(const Page& page) {
        std::vector<uint8_t> record = cmc7test::Record(page);
        return Read(record);
    }
    static std::string Text(size_t length, uint32_t seed, double blanks = 0) {
        return micrmodel::RandomText(micrmodel::Font::CMC7, length, seed, blanks);
    }
};

TEST_F(Cmc7ReaderTest, CleanLinesReadExactlyAt300And600Dpi) {
    for (int dpi : {300, 600}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            const std::string text = Text(14 + seed % 20, seed);
            Layout layout;
            layout.dpi = dpi;
            layout.seed = seed;
            layout.leftInches = 0.3 + 0.0131 * seed;
            const Reading r = Read(cmc7test::Render(text, layout));
            EXPECT_EQ(r.line, text) << dpi << " dpi, seed " << seed;
            for (char q : r.confidence)
                EXPECT_GE(q, '2') << r.confidence;
        }
    }
}

} // namespace
