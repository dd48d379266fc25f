// libGlyvon.so loaded as the combiner loads it: the segmentation's entry points by name.
#include "FifoReleaser.h"
#include "GlyvonNodes.h"
#include "TempHome.h"

#include <gtest/gtest.h>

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
