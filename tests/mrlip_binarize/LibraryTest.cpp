// The real libMrlIp.so as the recognition library binds it, and the chain's binarisation through
// the real libPixvoMRT4.so.
#include "MrlIp/Binalize.h"
#include "PixvoKorrin/PixvoMRT4.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

TEST(BinalizeLibrary, TheFourNamesResolveOnTheRealLibraryAndBinarise) {
    void* library = dlopen(pellix_test_path("MrlIpBinarizeLibraryTests", "MRLIP_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Create = void* (*)(tagBINFUNCINFO*);
    using Rect = int32_t (*)(tagMRLIMAGEINFO*, tagMRLIMAGEINFO*, tagBINFUNCINFO*);
    using Release = void (*)(tagBINFUNCINFO*);
    using LastError = int32_t (*)();
    auto create = reinterpret_cast<Create>(dlsym(library, "CreateBinalizeHandle"));
    auto rect = reinterpret_cast<Rect>(dlsym(library, "BinalizeRectEx"));
    auto release = reinterpret_cast<Release>(dlsym(library, "ReleaseBinalizeHandle"));
    auto lastError = reinterpret_cast<LastError>(dlsym(library, "IpGetLastError"));
    ASSERT_TRUE(create && rect && release && lastError);
    EXPECT_NE(dlsym(library, "BFunc"), nullptr);

    // As the recognition library fills the record: both slices equal, one whole image per call.
    std::vector<unsigned char> grey(24 * 4, 220), bits(3 * 4, 0);
    grey[5] = 20;
    tagMRLIMAGEINFO s{104, grey.data(), 0, 0, 24, 4, 24, grey.size(), 8, 1, 0, 0, 300, 300};
    tagMRLIMAGEINFO d{104, bits.data(), 0, 0, 24, 4, 3, bits.size(), 1, 1, 0, 0, 300, 300};
    for (uint32_t method : {0u, 8u}) {
        tagBINFUNCINFO r{};
        r.dwSize = 32;
        r.dwMethod = method;
        r.lSliceFirst = r.lSlice = 128;
        EXPECT_EQ(rect(&d, &s, &r), 0);
        EXPECT_EQ(lastError(), 0);
        EXPECT_NE(r.hFunc, nullptr);
        release(&r);
        EXPECT_EQ(r.hFunc, nullptr);
        EXPECT_EQ(bits[0], 0x04) << method;
    }
    tagBINFUNCINFO r{};
    r.dwSize = 32;
    r.dwMethod = 9;
    EXPECT_EQ(create(&r), nullptr);
    EXPECT_EQ(rect(&d, &s, &r), -1);
    dlclose(library);
}

TEST(BinalizeLibrary, TheChainDoublesSizeAndResolutionForTheCubicMethod) {
    tagGRAYTOBINARYINFO binary{32, 13, 128, 0};
    auto desc = [](long w, long h, long bps) {
        Mrl::tagIMAGEINFO d{};
        d.dwSize = 104;
        d.lWidth = w;
        d.lHeight = h;
        d.lBps = bps;
        d.lSpp = 1;
        d.lSync = CImg::calcMinSync(w, bps, 1, 0);
        d.tImageSize = CImg::calcSize(d.lSync, h, 1, 0);
        d.lXResolution = d.lYResolution = 200;
        return d;
    };
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(16, 25, 8);
    r.outputInfo = desc(16, 25, 8);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    r.normal.pGrayToBinaryInfo = &binary;
    void* chain = createPixvo();
    ASSERT_NE(chain, nullptr);
    CImg input, output;
    ASSERT_TRUE(input.createImg(16, 25, 8, 1, 0, 200, 200));
    std::memset(input.getImage(), 30, input.getImageSize());
    ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0);
    EXPECT_EQ(output.getBps(), 1);
    EXPECT_EQ(output.getWidth(), 32);
    EXPECT_EQ(output.getHeight(), 50);
    EXPECT_EQ(output.getXResolution(), 400);
    EXPECT_EQ(output.getYResolution(), 400);
    EXPECT_EQ(output.getImage()[0], 0xFF); // 30 lies below the threshold 132
    deletePixvo(chain);
}
