// The imprint through the real libPixvoMRT4.so: the step finds the font sheets the build rendered
// in the folder beside the library and paints the text where the record asks.
#include "PixvoKorrin/PixvoMRT4.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

Mrl::tagIMAGEINFO description(long width, long height, long dpi) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = 8;
    d.lSpp = 1;
    d.lSync = CImg::calcMinSync(width, 8, 1, 0);
    d.tImageSize = CImg::calcSize(d.lSync, height, 1, 0);
    d.lXResolution = d.lYResolution = dpi;
    return d;
}

} // namespace

TEST(ImprintChain, TheTextIsPaintedWithTheSheetsBesideTheLibrary) {
    ::unsetenv("PELLIX_MORROW_FONT_DIR");
    void* chain = createPixvo();
    ASSERT_NE(chain, nullptr);
    tagADDONINFO addOn{};
    addOn.ulSize = sizeof addOn;
    std::strcpy(addOn.strAddOn, "AB");
    addOn.xpos = 10;
    addOn.ypos = 5;
    addOn.direction = 1;
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = description(200, 200, 300);
    r.outputInfo = description(200, 200, 300);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    r.special.pAddOnInfo = &addOn;
    for (int page = 0; page < 2; ++page) {
        CImg input, output;
        ASSERT_TRUE(input.createImg(200, 200, 8, 1, 0, 300, 300));
        std::memset(input.getImage(), 255, input.getImageSize());
        ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0);
        ASSERT_EQ(output.getHeight(), 200);
        // "AB" becomes three line feeds and "BA": one line of 26-pixel pitch at 5 + 3 * 40.
        long inked = 0;
        for (long y = 0; y < 200; ++y)
            for (long x = 0; x < 200; ++x)
                if (output.getImage()[y * output.getSync() + x] < 128) {
                    ++inked;
                    ASSERT_GE(x, 10);
                    ASSERT_LT(x, 10 + 26 + 26);
                    ASSERT_GE(y, 125);
                    ASSERT_LT(y, 165);
                }
        EXPECT_GT(inked, 40) << "page " << page;
    }
    deletePixvo(chain);
}
