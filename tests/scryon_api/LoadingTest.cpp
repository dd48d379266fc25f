// Loading and closing the front library: the engines load once, missing and partial engines leave
// their engine type answering 2, a failed engine start-up is reported once, and a closed library
// answers 4 for good.

#include "ScryonApiFixture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace pellix::test::scryon {
namespace {

using LoadingTest = FrontLibraryTest;

TEST_F(LoadingTest, LoadsTheEnginesOnceAndAnswersOnlyTheFirstLoad) {
    Install();
    EXPECT_EQ(Call0("SkApiLoad"), 1u);
    EXPECT_EQ(Call0("SkApiLoad"), 0u);
    EXPECT_EQ(Call0("LoadLibrary"), 0u);
    EXPECT_EQ(m_Sx.InitCount(), 1);
    EXPECT_EQ(LogLines::Count("CTAPIApp::Load(0)"), 2u);
    EXPECT_EQ(LogLines::Count("Scryon API Ver. 3.8.1 XPlatform"), 1u);
    EXPECT_EQ(LogLines::Count("libSxEngine.so load completed"), 1u);
    EXPECT_EQ(LogLines::Count("libQmEngine.so load completed"), 1u);
    EXPECT_EQ(LogLines::Count("libSwEngine.so not loaded"), 1u);
    EXPECT_TRUE(m_Sx.Called("devfunc090(callback)")) << "the log callback is handed over as the engine loads";
}

TEST_F(LoadingTest, WithNoEngineInstalledLoadSucceedsAndNoDeviceIsListed) {
    Install({Sx::None, Qm::None, false});
    EXPECT_EQ(Call0("SkApiLoad"), 1u);
    ERR_CODE code = 9;
    EXPECT_TRUE(DeviceList(&code).empty());
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(FwVersion(1), SKAPI_ERR_FUNCTION_NOT_SUPPORTED);
    char text[64] = "";
    for (INT engine : {0, 1, 2})
        EXPECT_EQ(Symbol<ERR_CODE (*)(INT, char*, INT)>("GetEngineApiRelease")(engine, text, sizeof text), 2u) << engine;
    EXPECT_EQ(Start("SX00000001", &code), 0u);
    EXPECT_EQ(code, SKAPI_ERR_INTERNAL) << "a serial the list does not hold";
}

TEST_F(LoadingTest, EnginesAreFoundBesideTheFrontLibraryByBareName) {
    Install();
    // Nothing in the first folder: the bare names resolve to the engines the plug-in loaded beside
    // the front library (by their SONAME) or through the front library's RUNPATH.
    const fs::path empty = home() / "empty";
    fs::create_directories(empty);
    setenv("PELLIX_TOLVAN_LIBDIR", empty.c_str(), 1);
    m_Sx.List("SX00000001");
    ASSERT_EQ(DeviceList().size(), 1u);
    EXPECT_EQ(m_Sx.InitCount(), 1) << "the copy the plug-in loaded is the one the front library uses";
    char text[64] = "";
    ASSERT_EQ(Symbol<ERR_CODE (*)(INT, char*, INT)>("GetEngineApiRelease")(2, text, sizeof text), 0u);
    EXPECT_STREQ(text, "Q:Mark Driver Ver. 1.2.5 XPlatform");
}

TEST_F(LoadingTest, AnEngineWithoutARequiredEntryIsReleasedAndItsTypeAnswers2) {
    Install({Sx::No100, Qm::Real, false});
    m_Sx.List("SX00000001");
    EXPECT_EQ(Call0("SkApiLoad"), 1u) << "a missing entry does not fail the load";
    EXPECT_TRUE(DeviceList().empty());
    EXPECT_EQ(FwVersion(1), SKAPI_ERR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(m_Sx.InitCount(), 0);
    EXPECT_EQ(LogLines::Count("libSxEngine.so not loaded (Missing interface function)"), 1u);
    EXPECT_EQ(LogLines::Count("Missing interface function for libSxEngine.so"), 1u);
    EXPECT_TRUE(m_Sx.Called("devfunc090(null)")) << "the engine stops calling the log callback before release";
}

TEST_F(LoadingTest, AnEngineWithoutAnOptionalEntryLoadsAndOnlyThatCallAnswers2) {
    Install({Sx::No053, Qm::Real, false});
    m_Sx.List("SX00000001");
    DeviceList();
    const DWORD id = Start("SX00000001");
    ASSERT_NE(id, 0u);
    uint32_t value = 0;
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, DWORD, LPVOID, DWORD)>("GetDeviceFeature")(id, 0, &value, 4), 2u);
    EXPECT_EQ(FwVersion(id), 0u);
}

TEST_F(LoadingTest, AFailedEngineStartUpAnswers4ToTheCallThatLoadedAndLaterCallsGoThrough) {
    Install();
    m_Sx.SetInitResult(0);
    m_Sx.List("SX00000001");
    ERR_CODE code = 0;
    DeviceList(&code);
    EXPECT_EQ(code, SKAPI_ERR_INTERNAL);
    const std::vector<DeviceListStruct> list = DeviceList(&code);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].DeviceSerialNumber, "SX00000001");
}

// Two threads whose first calls need the engines at the same time: the engines load once, both
// calls go through, and neither uses a binding the other is making.
TEST_F(LoadingTest, TwoFirstCallsAtOnceLoadTheEnginesOnceAndBothGoThrough) {
    Install();
    m_Sx.List("SX00000001");
    const auto list = Symbol<ERR_CODE (*)(DeviceListStruct*, DWORD, DWORD*)>("SkApiGetDeviceList");
    std::atomic<int> ready{0};
    ERR_CODE codes[4] = {9, 9, 9, 9};
    DWORD counts[4] = {};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            DeviceListStruct devices[8];
            ++ready;
            while (ready.load() < 4)
                std::this_thread::yield();
            codes[i] = list(devices, 8, &counts[i]);
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(m_Sx.InitCount(), 1);
    EXPECT_EQ(LogLines::Count("Scryon API Ver. 3.8.1 XPlatform"), 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(codes[i], SKAPI_ERR_NONE) << i;
        EXPECT_EQ(counts[i], 1u) << i;
    }
}

TEST_F(LoadingTest, AClosedLibraryAnswers4AndStaysClosed) {
    Install();
    m_Sx.List("SX00000001");
    DeviceList();
    const DWORD id = Start("SX00000001");
    ASSERT_EQ(id, 1u);
    Symbol<ERR_CODE (*)()>("CloseLibrary")();
    EXPECT_EQ(m_Sx.ReleaseCount(), 1);
    EXPECT_TRUE(m_Sx.Called("devfunc090(null)"));
    LogLines::Clear();
    Symbol<ERR_CODE (*)()>("SkApiUnload")();
    EXPECT_EQ(LogLines::Count("CTAPIApp::Close(0)"), 1u) << "the second close only logs";
    EXPECT_EQ(LogLines::Count("UnloadDeviceEngines"), 0u);

    char text[64] = "";
    DWORD word = 0;
    DeviceListStruct list[4];
    const struct {
        const char* name;
        ERR_CODE code;
    } closed[] = {
        {"GetFwVersion", FwVersion(id)},
        {"SkApiGetVersion", Symbol<ERR_CODE (*)(char*, DWORD)>("SkApiGetVersion")(text, sizeof text)},
        {"GetDriverRelease", Symbol<ERR_CODE (*)(char*, INT)>("GetDriverRelease")(text, sizeof text)},
        {"SkApiGetDeviceList", Symbol<ERR_CODE (*)(DeviceListStruct*, DWORD, DWORD*)>("SkApiGetDeviceList")(list, 4, &word)},
        {"StartUp", Symbol<ERR_CODE (*)(char*, SKAPI_USER_CALLBACK_FUNCT, DWORD*)>("StartUp")(text, &IgnoreMessage, &word)},
        {"SkApiSelectDevice", Symbol<ERR_CODE (*)(char*, INT)>("SkApiSelectDevice")(text, 0)},
        {"SkApiSetDeviceEngine", Symbol<ERR_CODE (*)(DWORD)>("SkApiSetDeviceEngine")(0)},
        {"GetEngineApiRelease", Symbol<ERR_CODE (*)(INT, char*, INT)>("GetEngineApiRelease")(0, text, sizeof text)},
        {"GetApiRelease", Symbol<ERR_CODE (*)(char*, INT)>("GetApiRelease")(text, sizeof text)},
        {"SkApiGetErrorStringFromCode",
         Symbol<ERR_CODE (*)(DWORD, char*, INT)>("SkApiGetErrorStringFromCode")(1, text, sizeof text)},
        {"SkApiGetError", Call0("SkApiGetError")},
        {"GetSorterError", Symbol<ERR_CODE (*)(DWORD, DWORD*)>("GetSorterError")(id, &word)},
        {"FreeImagesBuffer", Symbol<ERR_CODE (*)(ImagesStruct*)>("FreeImagesBuffer")(nullptr)},
        {"f1", Symbol<ERR_CODE (*)(DWORD)>("f1")(id)},
        {"f114", Symbol<ERR_CODE (*)(INT, DWORD)>("f114")(0, 0)},
    };
    for (const auto& row : closed)
        EXPECT_EQ(row.code, SKAPI_ERR_INTERNAL) << row.name;

    EXPECT_EQ(Call0("LoadLibrary"), 0u);
    EXPECT_EQ(m_Sx.InitCount(), 1) << "a closed library loads nothing again";
    LogLines::Clear();
    EXPECT_EQ(m_Api->SKAPI_SkApiSetLogCallback(&LogLines::Callback), 1u) << "the log callback still works";
    EXPECT_EQ(LogLines::Count("SkApiSetLogCallback("), 1u);
}

} // namespace
} // namespace pellix::test::scryon
