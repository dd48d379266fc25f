// libGlyvon.so loaded as the combiner loads it: the segmentation's entry points by name.
#include "GlyvonNodes.h"

#include <gtest/gtest.h>

#include <cmath>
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

// The exported quadratic discriminant: ln(lambda + h) over the axes, plus the log of the remaining
// distance over b x sigma, weighted by a + n + b - 1 (h = b x sigma / a).
TEST(GlyvonLibrary, QuadraticDiscriminantVariantIsExportedAndWeighsTheMinorAxes) {
    void* lib = dlopen(GLYVON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Fn =
        float (*)(const float*, const float*, const float*, const float*, int, int, float, float, float);
    auto v4 = reinterpret_cast<Fn>(dlsym(lib, "mqdf_distance_V4"));
    ASSERT_NE(v4, nullptr);
    const float mean[2] = {1.0f, -1.0f};
    struct Case {
        const char* name;
        float x[2];
        float lambda[2];
        float axes[4];
        int k;
        float sigma, a, b;
        double want;
    } cases[] = {
        {"at the mean only the eigenvalue terms", {1.0f, -1.0f}, {0.5f, 2.5f}, {1, 0, 0, 1}, 2, 1.0f, 2.0f,
         3.0f, std::log(8.0)},
        {"along the axis it shrinks by lambda / (h + lambda)", {4.0f, -1.0f}, {1.0f, 0.0f}, {1, 0, 0, 0}, 1,
         1.0f, 1.0f, 1.0f, std::log(2.0) + 3 * std::log(9.0 - 4.5 + 1.0)},
        {"off the axis it counts whole", {1.0f, 1.0f}, {1.0f, 0.0f}, {1, 0, 0, 0}, 1, 1.0f, 1.0f, 1.0f,
         std::log(2.0) + 3 * std::log(4.0 + 1.0)},
        {"sigma scales the remainder, a the weight", {1.0f, 1.0f}, {1.0f, 0.0f}, {1, 0, 0, 0}, 1, 4.0f, 2.0f,
         1.0f, std::log(3.0) + 4 * std::log(4.0 / 4.0 + 1.0)},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(v4(c.x, mean, c.lambda, c.axes, 2, c.k, c.sigma, c.a, c.b), float(c.want)) << c.name;
    dlclose(lib);
}

}  // namespace
