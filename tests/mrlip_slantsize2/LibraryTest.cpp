// The duplex chain's from-frame call through the library as its callers load it (a program of its
// own: it links no second copy of the library), and type 11 made there.
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "DetectSlantAndSizeEx_FromFrame.h"
#include "DetectSlantAndSizeEx_OneRadiate2.h"
#include "Outlines.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>

TEST(FrameLibrary, AnswersTheChainsCall) {
    void* library = dlopen(pellix_test_path("MrlIpSlantSize2LibraryTests", "MRLIP_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Detect = int32_t (*)(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*);
    auto detect = reinterpret_cast<Detect>(dlsym(library, "DetectSlantAndSizeEx"));
    ASSERT_NE(detect, nullptr);
    const mrlsynth::DuplexPair& p = outlines::pair(3, 300, 0);
    const outlines::Profiles prof = outlines::combined(p);
    tagDETECTSLANTSIZEEX_FROMFRAME r;
    std::memset(&r, 0, sizeof r);
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 10;
    r.basic.dwResultFlags = 7;
    r.dwMode = 33;
    r.dwCount = uint32_t(prof.nearEdge.size());
    r.pNear = prof.nearEdge.data();
    r.pFar = prof.farEdge.data();
    tagMRLIMAGEINFO page{};
    page.dwSize = 104;
    page.lWidth = p.front.width;
    page.lHeight = p.front.height;
    page.lBps = 8;
    page.lSpp = 1;
    page.lSync = page.lWidth;
    page.lXResolution = page.lYResolution = 300;
    for (int32_t phase : {0, 6, 4}) {
        r.basic.dwPhase = phase;
        EXPECT_EQ(detect(&page, &r.basic), 0) << phase;
    }
    EXPECT_EQ(r.basic.hDetect, nullptr);
    EXPECT_NEAR(outlines::degrees(r.basic.slantVector), 3.0, 0.2);
    // Top corners on the true top edge's rows, half a smoothing window outward at most.
    EXPECT_NEAR(double(r.basic.leftTop.y) + 0.5, p.front.truth.corners[0][1], 2.5);
    EXPECT_NEAR(double(r.basic.rightTop.y) + 0.5, p.front.truth.corners[1][1], 2.5);
    EXPECT_NEAR(double(r.basic.leftTop.x) + 0.5, p.front.truth.corners[0][0], 300 * 1000 / 25400 + 2.0);

    tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX d;
    std::memset(&d, 0, sizeof d);
    d.basic.dwSize = 223;
    d.basic.dwType = 11;
    EXPECT_EQ(detect(&page, &d.basic), 87);
    // The detector was made and kept; its initialisation refused the short record.
    ASSERT_NE(d.basic.hDetect, nullptr);
    d.basic.dwPhase = 6;
    EXPECT_EQ(detect(&page, &d.basic), 87);
    d.basic.dwPhase = 4;
    EXPECT_EQ(detect(&page, &d.basic), 0);
    d.basic.dwPhase = 0;
    d.basic.dwSize = sizeof d;
    EXPECT_EQ(detect(&page, &d.basic), 0);
    ASSERT_NE(d.basic.hDetect, nullptr);
    EXPECT_EQ(d.basic.dwSize, 224u);
    d.basic.dwPhase = 4;
    EXPECT_EQ(detect(&page, &d.basic), 0);
    // Left loaded: the older entry point keeps its registry for the life of the library.
}
