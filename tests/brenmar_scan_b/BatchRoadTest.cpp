// The batch interface of the real libBRMAPI.so over a simulated RE240, as a client of the library
// drives it: numbered image files and black-box records in the output folder.

#include "ScanTestSupport.h"
#include "SimFixture.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace brmtest;

namespace {

class BatchRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Sim().handle, nullptr) << dlerror();
        Sim().Reset();
        std::filesystem::current_path(home_.path());
        lib_ = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (lib_ != nullptr) {
            if (auto exit = Fn<int (*)()>("BRM_Exit"))
                exit();
            dlclose(lib_);
        }
        std::filesystem::current_path(old_);
        Sim().Reset();
    }
    template <typename F> F Fn(const char* name) { return reinterpret_cast<F>(dlsym(lib_, name)); }
    int SetParameter(const std::string& text) {
        std::string copy = text;
        return Fn<int (*)(char*)>("BRM_SetParameter")(copy.data());
    }
    std::string Info(int number) {
        char buffer[256] = {};
        Fn<int (*)(int, char*, int)>("BRM_GetInfo")(number, buffer, sizeof buffer);
        return buffer;
    }
    uint32_t Attach() {
        LQScannerSimConfig config;
        Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
        uint32_t device = 0;
        EXPECT_EQ(Sim().Attach(&config, &device), 1);
        return device;
    }

    pellix::test::TempHome home_;
    std::filesystem::path old_ = std::filesystem::current_path();
    void* lib_ = nullptr;
};

TEST_F(BatchRoad, TheInterfaceIsExported) {
    for (const char* name :
         {"BRM_IncludeDebug", "BRM_InitScan", "BRM_Exit", "BRM_SetParameter", "BRM_GetInfo", "BRM_Clean",
          "BRM_Eject", "BRM_Scan1", "BRM_ScanBatch", "KELDCopyFile", "KELDCropFile", "KELDGetTiffPages",
          "KELDGetMicrLine", "KELDSetMicrLine", "KELDUpdateMicrLine"})
        EXPECT_NE(dlsym(lib_, name), nullptr) << name;
    for (const char* name : {"BlackBoxInformation", "XML_WriteHeader", "OsprelInit", "RemoteMonitorLog",
                             "GetLQ2DLLVersionNumber", "BuildBatchName"})
        EXPECT_EQ(dlsym(lib_, name), nullptr) << name;
    char small[8];
    EXPECT_EQ(Fn<int (*)(int, char*, int)>("BRM_GetInfo")(11, small, 8), -624);
}

TEST_F(BatchRoad, StartAndEndOverTheScanner) {
    Attach();
    EXPECT_EQ(Fn<int (*)()>("BRM_Exit")(), -300);
    ASSERT_EQ(Fn<int (*)()>("BRM_InitScan")(), 1);
    EXPECT_EQ(Fn<int (*)()>("BRM_InitScan")(), -300);
    EXPECT_EQ(Info(2), "240");
    EXPECT_EQ(Fn<int (*)()>("BRM_Exit")(), 0);
}

TEST_F(BatchRoad, ItemsBecomeNumberedFilesAndRecords) {
    const uint32_t device = Attach();
    ASSERT_EQ(Fn<int (*)()>("BRM_InitScan")(), 1);
    for (int i = 0; i < 2; ++i) {
        LQScannerSimDocument document;
        Sim().DefaultDocument(&document);
        ASSERT_EQ(Sim().AddDocument(device, &document), 1);
    }
    ASSERT_EQ(SetParameter("SCANFILE=YES\nFILEPATH=" + home_.path().string() + "\n"), 0);
    auto scan = Fn<int (*)(char*, char*, char*, char*, char*, int*, int*)>("BRM_Scan1");
    char line[256] = {};
    ASSERT_EQ(scan(nullptr, nullptr, nullptr, nullptr, line, nullptr, nullptr), 0);
    const auto folder = home_.path();
    for (const char* name :
         {"f0000001.tif", "b0000001.tif", "f0000001.jpg", "b0000001.jpg", "m0000001.txt"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
        EXPECT_EQ(std::filesystem::status(folder / name).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;
    }
    const std::string record = scanb::ReadFile(folder / "m0000001.txt");
    EXPECT_EQ(record.substr(0, std::strlen(line) + 1), std::string(line) + "\n");
    EXPECT_NE(
        record.find((folder / "f0000001.tif").string() + "\n" + (folder / "b0000001.tif").string() + "\n"),
        std::string::npos);
    EXPECT_EQ(Info(19), "2");
    EXPECT_EQ(Info(17), (folder / "m0000001.txt").string());

    ASSERT_EQ(SetParameter("XMLFILEFORMAT=1"), 0);
    ASSERT_EQ(scan(nullptr, nullptr, nullptr, nullptr, line, nullptr, nullptr), 0);
    EXPECT_TRUE(scanb::XmlWellFormed(folder / "m0000002.txt"));
    EXPECT_EQ(Info(19), "3");
}

} // namespace
