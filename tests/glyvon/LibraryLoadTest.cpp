// libGlyvon.so loaded as the combiner loads it: the segmentation's entry points by name.
#include "FifoReleaser.h"
#include "GlyvonNodes.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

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

// A dictionary named by a pipe, a link to an endless device, a folder or a file above the largest
// dictionary is a file that cannot be opened: the answer comes at once, with a line naming it.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Planted {
    const char* name;
    void (*plant)(const fs::path&);
};

const Planted kPlanted[] = {
    {"pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    {"endless-device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    {"oversized",
     [](const fs::path& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t(65) << 20), 0);
         ::close(fd);
     }},
};

TEST(GlyvonLibrary, ADictionaryThatIsNoReadableFileIsRefusedAtOnce) {
    void* lib = dlopen(GLYVON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Read = int (*)(const char*, void**);
    auto read = reinterpret_cast<Read>(dlsym(lib, "Vodra_dic_read_base"));
    ASSERT_NE(read, nullptr);
    pellix::test::TempHome home;
    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.name);
        const fs::path path = home.path() / (std::string(planted.name) + ".jpd");
        ASSERT_NO_FATAL_FAILURE(planted.plant(path));
        pellix::test::FifoReleaser writer(path);
        void* dictionary = nullptr;
        int result = -1;
        testing::internal::CaptureStderr();
        const bool answered = pellix::test::ReturnsWithin(
            1s, [&] { result = read(path.c_str(), &dictionary); }, [&] { writer.Start(); });
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(answered) << "waited on " << path;
        EXPECT_EQ(result, 40000);
        EXPECT_EQ(dictionary, nullptr);
        EXPECT_NE(said.find("ERROR: file " + path.string() + " refused: "), std::string::npos) << said;
    }
    dlclose(lib);
}

} // namespace
