// The real libMrlIp.so as its callers load it: the entry point under its plain name.
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlSynth/ScannedSide.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(SlantSizeProtocol, TheRealLibraryExportsTheEntryPointUnderItsPlainName) {
    void* library = dlopen(pellix_test_path("MrlIpSlantSizeLibraryTests", "MRLIP_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Detect = int32_t (*)(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*);
    using Release = int32_t (*)(tagDETECTSLANTSIZEEXBASIC*);
    auto detect = reinterpret_cast<Detect>(dlsym(library, "DetectSlantAndSizeEx"));
    auto release = reinterpret_cast<Release>(dlsym(library, "ReleaseSlantSizeExHandle"));
    ASSERT_TRUE(detect && release);
    mrlsynth::SideSpec spec;
    spec.skewDeg = 2;
    spec.imageHeightMm = 120;
    const auto side = mrlsynth::drawScannedSide(spec);
    tagMRLIMAGEINFO page{104, const_cast<unsigned char*>(side.pixels.data()), 0, 0, side.width, side.height, side.sync,
                         side.pixels.size(), 8, 1, 0, 0, side.xdpi, side.ydpi};
    tagDETECTSLANTSIZEEX_ONERADIATE r{};
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 8;
    r.basic.dwPhase = 5;
    r.basic.dwResultFlags = 7;
    for (int64_t& v : r.sensorPos)
        v = -1;
    for (int64_t& v : r.margin)
        v = -1;
    EXPECT_EQ(detect(&page, &r.basic), 0);
    EXPECT_NE(r.basic.hDetect, nullptr);
    EXPECT_EQ(release(&r.basic), 0);
    EXPECT_EQ(r.basic.hDetect, nullptr);
    r.basic.dwType = 12;
    EXPECT_EQ(detect(&page, &r.basic), 120);
    // Left loaded: the library keeps its registries of live handles for the life of the process.
}

} // namespace
