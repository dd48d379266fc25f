// libGlyvon.so loaded as the combiner loads it: the segmentation's entry points by name.
#include "GlyvonNodes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(GlyvonLibrary, SegmentationEntryPointsAreFoundByName) {
    void* lib = dlopen(GLYVON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto prepareSize = reinterpret_cast<uint64_t (*)(int32_t, int32_t, int32_t, int32_t)>(dlsym(lib, "OCRSeg_PrepareSize"));
    auto prepareArea = reinterpret_cast<BlockInfo* (*)(uint64_t)>(dlsym(lib, "OCRSeg_PrepareArea"));
    auto freeArea = reinterpret_cast<void (*)(BlockInfo*)>(dlsym(lib, "OCRSeg_FreeArea"));
    auto bits = static_cast<const uint8_t*>(dlsym(lib, "ocrBits"));
    ASSERT_TRUE(prepareSize && prepareArea && freeArea && bits);
    EXPECT_EQ(prepareSize(-1, -1, -1, 8), 1003848u);
    BlockInfo* a = prepareArea(prepareSize(-1, -1, -1, 8));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->node_type, 1);
    freeArea(a);
    EXPECT_EQ(bits[0xff], 8);
    EXPECT_EQ(dlsym(lib, "_ZN7glyvon14setCharSpacingEP8CharInfoi"), nullptr);
    dlclose(lib);
}

}  // namespace
