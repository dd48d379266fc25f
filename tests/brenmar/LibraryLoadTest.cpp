// The shared library as the LQ plug-in loads it: by path with dlopen, its exports found by name,
// nothing of its own inside names reachable.

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        m_handle = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    template <typename Function>
    Function Find(const char* name) {
        return reinterpret_cast<Function>(dlsym(m_handle, name));
    }
    void* m_handle = nullptr;
};

TEST_F(LoadedLibrary, TheParameterExportsAnswerWithoutAScanner) {
    auto getParam = Find<int (*)(int)>("KELDGetParam");
    auto setParam = Find<int (*)(int, int)>("KELDSetParam");
    auto getString = Find<char* (*)(int)>("KELDGetParamString");
    auto setString = Find<int (*)(int, char*)>("KELDSetParamString");
    auto setPrint = Find<int (*)(int, int, unsigned char*)>("funcLQ400SetPrint");
    auto clearPrint = Find<int (*)(int, int)>("funcLQ400ClearPrint");
    auto loadFont = Find<int (*)(int, int, unsigned char*)>("funcLQ400SetLoadFont");
    auto sorter = Find<int (*)(int, unsigned char*, unsigned char*)>("funcLQ400SetSorter");
    ASSERT_TRUE(getParam && setParam && getString && setString && setPrint && clearPrint && loadFont && sorter);
    // Trace texts go to the client's callback or the debug output; keep them quiet here.
    EXPECT_EQ(setParam(165, 0), 0);
    EXPECT_EQ(getParam(1), -125);
    EXPECT_EQ(getParam(201), 2);
    EXPECT_EQ(setParam(1, 1), -125);
    EXPECT_STREQ(getString(135), "keldscan.ini");
    EXPECT_EQ(getString(1), nullptr);
    char ini[] = "my.ini";
    EXPECT_EQ(setString(135, ini), 0);
    EXPECT_STREQ(getString(135), "my.ini");
    unsigned char text[] = "text";
    EXPECT_EQ(setPrint(34, 0, text), -124);
    EXPECT_EQ(clearPrint(0, 0), -124);
    EXPECT_EQ(loadFont(0, 0, text), 0);
    EXPECT_EQ(sorter(1, text, text), 0);
}

// The two readers no code of the library calls are there for clients that call them.
TEST_F(LoadedLibrary, TheTableDrivenAndAlternativeReadersAreExported) {
    auto tableReader = Find<int (*)(char*, unsigned char*, unsigned char*)>("funcVRKGetIniFile");
    auto altReader = Find<int (*)(char*)>("funcLQ400GetIniFileAlt");
    auto getParam = Find<int (*)(int)>("KELDGetParam");
    auto setParam = Find<int (*)(int, int)>("KELDSetParam");
    auto getString = Find<char* (*)(int)>("KELDGetParamString");
    ASSERT_TRUE(tableReader && altReader && getParam && setParam && getString);
    pellix::test::TempHome home;
    const std::string path = (home.path() / "rows.ini").string();
    std::ofstream(path) << "[SORTER]\nString1=first\n[ACQ. SETUP]\nDelay LQ200=0\n";
    std::string name = path;
    unsigned char adapter = 0, target = 0;
    EXPECT_EQ(tableReader(name.data(), &adapter, &target), 1);
    EXPECT_STREQ(getString(40), "first");
    // The alternative reader sets the trace level from the same file.
    ASSERT_EQ(setParam(165, 3), 3);
    EXPECT_EQ(altReader(name.data()), 0);
    EXPECT_EQ(getParam(165), 0);
}

TEST_F(LoadedLibrary, InternalNamesStayInside) {
    for (const char* name : {"GetPrivateProfileString", "WritePrivateProfileString", "OutputDebugString",
                             "GetTickCount", "itoa", "HexPrintTicks", "HexLogFile", "funcLQ400SetParameter",
                             "stConfigFile", "uiDelayLQ200", "DoLog", "env",
                             "_ZN3brm12KELDGetParamEi", "_ZN3brm3win14GetTickCountEv", "build",
                             "_ZN3brm5buildEPhPKii", "Group4Decomp", "QV_Group4Compress"})
        EXPECT_EQ(dlsym(m_handle, name), nullptr) << name;
}

// The codec's strip family through the loaded library: a line coded to memory reads back.
TEST_F(LoadedLibrary, TheCodecExportsCodeAndDecode) {
    auto start = Find<int (*)(void*)>("CompressionStart");
    auto line = Find<void (*)(void*, const unsigned char*)>("CompressLine");
    auto end = Find<long (*)(void*)>("CompressEnd");
    auto message = Find<const char* (*)(int)>("funcImageErrorMsg");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(end, nullptr);
    ASSERT_NE(message, nullptr);
    ASSERT_NE(dlsym(m_handle, "iImageError"), nullptr);
    EXPECT_STREQ(message(57), "Error - Unsupported Rotation Value.");
    // The record: 256-character output name, then kind and width, then the output address.
    alignas(8) unsigned char record[360] = {};
    unsigned char out[64] = {};
    std::memcpy(record, "MEMORYDIRECT", 13);
    const unsigned kind = 1, width = 8;
    std::memcpy(record + 256, &kind, 4);
    std::memcpy(record + 260, &width, 4);
    const unsigned long long address = reinterpret_cast<uintptr_t>(out);
    std::memcpy(record + 264, &address, 8);
    ASSERT_EQ(start(record), 0);
    const unsigned char white = 0;
    for (int i = 0; i < 3; ++i)
        line(record, &white);
    EXPECT_GT(end(record), 0);
    EXPECT_EQ(out[0], 0xE0);
    EXPECT_EQ(out[3], 0x20);
}

// The codec reads and writes images by itself: no image library is loaded with it.
TEST(LibraryDependencies, NoImageLibraryIsNeeded) {
    const std::string command = std::string("readelf -d '") + BRMAPI_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[512];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr)
        text += chunk;
    pclose(pipe);
    EXPECT_NE(text.find("NEEDED"), std::string::npos);
    for (const char* library : {"libtiff", "libjpeg", "libpng", "libgif", "libz."})
        EXPECT_EQ(text.find(library), std::string::npos) << library;
}

// Descriptors of this process open on the file.
int OpenDescriptorsOn(const std::string& file) {
    int open = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    while (const dirent* e = readdir(fds)) {
        char target[PATH_MAX];
        const ssize_t length = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        if (std::string(target, size_t(length)) == file)
            ++open;
    }
    closedir(fds);
    return open;
}

// Each load writes the debug output through a descriptor of its own, and each unload closes it.
TEST(LibraryUnload, LeavesNoDebugOutputFileOpen) {
    char folder[] = "/tmp/brm-unload-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(folder, real), nullptr);
    const std::string log = std::string(real) + "/OutputDebugString.log";
    for (int load = 1; load <= 4; ++load) {
        void* library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto setParam = reinterpret_cast<int (*)(int, int)>(dlsym(library, "KELDSetParam"));
        ASSERT_NE(setParam, nullptr);
        // A refused parameter is traced, and the trace goes to the debug output file.
        EXPECT_EQ(setParam(1, load), -125);
        EXPECT_EQ(OpenDescriptorsOn(log), 1) << "load " << load;
        dlclose(library);
        EXPECT_EQ(OpenDescriptorsOn(log), 0) << "after unload " << load;
    }
    std::stringstream text;
    text << std::ifstream("OutputDebugString.log").rdbuf();
    EXPECT_NE(text.str().find("KELDSetParam(1,4)"), std::string::npos) << text.str();
    std::remove("OutputDebugString.log");
    EXPECT_EQ(chdir(previous), 0);
    EXPECT_EQ(rmdir(folder), 0);
}

} // namespace
