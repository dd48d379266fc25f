// The public functions that the front library answers itself or routes by engine: texts, error
// codes, the engines' optional entries, the log callback's hand-over and the PDF output.

#include "ScryonApiFixture.h"

#include <cstring>
#include <type_traits>

namespace pellix::test::scryon {
namespace {

using InterfaceTest = FrontLibraryTest;

struct TextCase {
    const char* name;
    const char* function;
    int length;
    ERR_CODE expected;
    const char* text; // what the buffer then holds, NUL-terminated
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class FrontTexts : public InterfaceTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(FrontTexts, AreCopiedTerminatedWithinTheLength) {
    const TextCase& c = GetParam();
    Install();
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    ERR_CODE code = 99;
    const std::string function = c.function;
    if (function == "SkApiGetVersion")
        code = Symbol<ERR_CODE (*)(char*, DWORD)>("SkApiGetVersion")(buffer, static_cast<DWORD>(c.length));
    else if (function == "GetDriverRelease")
        code = Symbol<ERR_CODE (*)(char*, INT)>("GetDriverRelease")(buffer, c.length);
    else
        code = Symbol<ERR_CODE (*)(DWORD, char*, INT)>("SkApiGetErrorStringFromCode")(
            static_cast<DWORD>(std::stoul(function)), buffer, c.length);
    EXPECT_EQ(code, c.expected);
    if (c.text != nullptr) {
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.length], 'x') << "nothing written past the length";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontTexts,
    ::testing::Values(TextCase{"Version", "SkApiGetVersion", 100, 0, "Scryon API Ver. 3.8.1 XPlatform"},
                      TextCase{"VersionCut", "SkApiGetVersion", 10, 0, "Scryon AP"},
                      TextCase{"VersionLengthOne", "SkApiGetVersion", 1, 0, ""},
                      TextCase{"VersionLengthZero", "SkApiGetVersion", 0, 3, nullptr},
                      TextCase{"DriverRelease", "GetDriverRelease", 100, 0, "Mac OS USB Driver Ver. 1.0.0.0"},
                      TextCase{"DriverReleaseExactlyItsLength", "GetDriverRelease", 30, 0,
                               "Mac OS USB Driver Ver. 1.0.0."},
                      TextCase{"DriverReleaseCutIsTerminated", "GetDriverRelease", 10, 0, "Mac OS US"},
                      TextCase{"DriverReleaseNegativeLength", "GetDriverRelease", -1, 3, nullptr},
                      TextCase{"ErrorNone", "0", 100, 0, "SKAPI Error: None"},
                      TextCase{"ErrorInternal", "4", 100, 0, "SKAPI Error: Internal error"},
                      TextCase{"ErrorDeviceId", "5", 100, 0, "SKAPI Error: Invalid DeviceID"},
                      TextCase{"ErrorTextLengthOne", "2", 1, 0, ""},
                      TextCase{"EngineCodeAsksTheEngine", "300", 100, 0, "Engine error 300"},
                      TextCase{"ErrorTextNoLength", "1", 0, 3, nullptr}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, ADeviceGoesFromTheListToItsStartThroughTheInterfaceTypes) {
    using ListFunction = ERR_CODE (*)(PDEVICELISTSTRUCT, DWORD, DWORD*);
    using StartFunction = ERR_CODE (*)(STRING_PTR, SKAPI_USER_CALLBACK_FUNCT, SKAPI_DEVICE_ID*);
    static_assert(std::is_same_v<ListFunction, SKAPI_SkApiGetDeviceList_fn>);
    static_assert(std::is_same_v<StartFunction, SKAPI_StartUp_fn>);
    Install();
    m_Sx.List("SX00000001");
    m_Sx.List("SX00000002");
    const auto getList = Symbol<ListFunction>("SkApiGetDeviceList");
    const auto startUp = Symbol<StartFunction>("StartUp");
    DeviceListStruct entries[2] = {};
    const PDEVICELISTSTRUCT list = entries;
    DWORD count = 0;
    ASSERT_EQ(getList(list, 2, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(getList(nullptr, 2, &count), SKAPI_ERR_INVALID_PARAM);

    const STRING_PTR serial = list[1].DeviceSerialNumber;
    SKAPI_DEVICE_ID id = 0;
    EXPECT_EQ(startUp(serial, &IgnoreMessage, nullptr), SKAPI_ERR_INVALID_PARAM);
    ASSERT_EQ(startUp(serial, &IgnoreMessage, &id), 0u);
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(m_Sx.Called("devfunc029(SX00000002, ptr, ptr)")) << m_Sx.CallText();
    ASSERT_EQ(getList(list, 2, &count), 0u);
    EXPECT_EQ(list[1].DeviceID, id);
    EXPECT_EQ(list[0].DeviceID, 0u);
    char text[16] = "";
    const auto serialOf = Symbol<ERR_CODE (*)(SKAPI_DEVICE_ID, char*, INT)>("GetSerialNumber");
    EXPECT_EQ(serialOf(id, text, sizeof text), 0u);
    EXPECT_TRUE(m_Sx.Called("devfunc012(1, 16)")) << m_Sx.CallText();
}

TEST_F(InterfaceTest, EngineCodesNeedTheEnginesErrorTexts) {
    Install({Sx::No100, Qm::Real, false});
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    char buffer[64] = "";
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, char*, INT)>("SkApiGetErrorStringFromCode")(300, buffer, sizeof buffer), 2u)
        << "the SX engine is released for want of devfunc100";
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, char*, INT)>("SkApiGetErrorStringFromCode")(5, buffer, sizeof buffer), 0u);
}

TEST_F(InterfaceTest, ErrorQueriesNoEngineOffersAnswer2AndBadArguments3Or5) {
    Install();
    m_Sx.List("SX00000001");
    DeviceList();
    const DWORD id = Start("SX00000001");
    ASSERT_EQ(id, 1u);
    DWORD word = 0;
    char text[32] = "";
    const struct {
        const char* name;
        ERR_CODE code;
        ERR_CODE expected;
    } rows[] = {
        {"GetUsbError", Symbol<ERR_CODE (*)(DWORD, DWORD*)>("GetUsbError")(id, &word), 2},
        {"GetUsbErrorNull", Symbol<ERR_CODE (*)(DWORD, DWORD*)>("GetUsbError")(id, nullptr), 3},
        {"GetDeviceErrorString", Symbol<ERR_CODE (*)(DWORD, char*, INT)>("GetDeviceErrorString")(id, text, 32), 2},
        {"GetDeviceErrorStringNoLength", Symbol<ERR_CODE (*)(DWORD, char*, INT)>("GetDeviceErrorString")(id, text, 0), 3},
        {"GetSorterError", Symbol<ERR_CODE (*)(DWORD, DWORD*)>("GetSorterError")(id, &word), 0},
        {"GetSorterErrorOtherId", Symbol<ERR_CODE (*)(DWORD, DWORD*)>("GetSorterError")(7, &word), 5},
        {"GetApiError", Symbol<ERR_CODE (*)(DWORD*)>("GetApiError")(&word), 2},
        {"GetApiErrorStringNull", Symbol<ERR_CODE (*)(char*, INT)>("GetApiErrorString")(nullptr, 5), 3},
        {"GetEngineApiError", Symbol<ERR_CODE (*)(INT, DWORD*)>("GetEngineApiError")(0, &word), 2},
        {"GetEngineApiErrorType3", Symbol<ERR_CODE (*)(INT, DWORD*)>("GetEngineApiError")(3, &word), 5},
        {"GetEngineApiReleaseType3", Symbol<ERR_CODE (*)(INT, char*, INT)>("GetEngineApiRelease")(3, text, 32), 3},
        {"SkApiGetError", Call0("SkApiGetError"), 2},
        {"SkApiGetErrorString", Symbol<ERR_CODE (*)(char*, INT)>("SkApiGetErrorString")(text, 32), 2},
        {"SkApiSetDeviceEngine3", Symbol<ERR_CODE (*)(DWORD)>("SkApiSetDeviceEngine")(3), 3},
        {"FreeImagesBufferNull", Symbol<ERR_CODE (*)(ImagesStruct*)>("FreeImagesBuffer")(nullptr), 3},
        {"DisableDownStreamImage", Symbol<ERR_CODE (*)(DWORD, DWORD)>("DisableDownStreamImage")(id, 1), 2},
        {"IsTrackFreeOnlyForQmark", Symbol<ERR_CODE (*)(DWORD, BOOL*)>("IsTrackFree")(id, nullptr), 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.code, row.expected) << row.name;
    EXPECT_GE(LogLines::Count("SETTING AND RETURNING SKAPI ERROR 2 "), 5u);
}

TEST_F(InterfaceTest, EngineVersionsComeFromEachEngine) {
    Install();
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    char text[64] = "";
    ASSERT_EQ(m_Api->SKAPI_GetEngineApiRelease(0, text, sizeof text), 1u);
    EXPECT_STREQ(text, "ScryonX Driver Ver. 1.3.7 XPlatform");
    ASSERT_EQ(m_Api->SKAPI_GetEngineApiRelease(2, text, sizeof text), 1u);
    EXPECT_STREQ(text, "Q:Mark Driver Ver. 1.2.5 XPlatform");
    ASSERT_EQ(Symbol<ERR_CODE (*)(char*, INT)>("GetApiRelease")(text, sizeof text), 0u);
    EXPECT_STREQ(text, "ScryonX Driver Ver. 1.3.7 XPlatform") << "nothing selected: the SX engine";
}

TEST_F(InterfaceTest, QmarkDevicesLackTheEntriesTheQmarkEngineDoesNotExport) {
    Install({Sx::Full, Qm::Double, false});
    m_Qm.List("QM00000001");
    DeviceList();
    const DWORD id = Start("QM00000001");
    ASSERT_EQ(id, 1u);
    BOOL flag = 0;
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, INT)>("SetMaxDPM")(id, 100), 2u);
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, USHORT, USHORT)>("SetSorterParameter")(id, 1, 2), 2u);
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, DWORD)>("Rs232SetBaud")(id, 9600), 2u);
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, BYTE*, DWORD)>("GetMagCardResult")(id, nullptr, 0), 2u);
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, BOOL*)>("IsTrackFree")(id, &flag), 2u) << "nor does the double export it";
    EXPECT_EQ(FwVersion(id), 0u);
    EXPECT_TRUE(m_Qm.Called("devfunc003(1, "));
    EXPECT_FALSE(m_Sx.Called("devfunc003"));
}

TEST_F(InterfaceTest, TheSwEngineGetsNoLogCallbackAndNoSerialNumberCall) {
    Install({Sx::Full, Qm::Real, true});
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    void* sw = EngineHandle("libSwEngine.so");
    ASSERT_NE(sw, nullptr) << "the stand-in has every name the SW binding requires";
    reinterpret_cast<void (*)(const char*)>(dlsym(sw, "SwStandIn_AddDevice"))("SW00000001");
    DeviceList();
    const DWORD id = Start("SW00000001");
    ASSERT_EQ(id, 1u);
    char text[32] = "";
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, char*, INT)>("GetSerialNumber")(id, text, sizeof text), 2u);
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, DWORD)>("DisableDownStreamImage")(id, 1), 0u);
    DWORD word = 0;
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD, DWORD*)>("GetUsbError")(id, &word), 0u);
    std::string calls(4096, '\0');
    calls.resize(reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(sw, "SwStandIn_Calls"))(calls.data(), calls.size()));
    EXPECT_NE(calls.find("TODO - DISABLEDOWNSTREAMIMAGE devfunc054(1)"), std::string::npos) << calls;
    EXPECT_EQ(LogLines::Count("libSwEngine.so load completed"), 0u) << "the SW binding logs nothing on load";
    dlclose(sw);
}

std::vector<std::string> g_Second;
void SecondCallback(char* line) { g_Second.emplace_back(line); }

TEST_F(InterfaceTest, ANewLogCallbackSeesItsOwnLineAndTheOldOneTheRemoval) {
    Install();
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    LogLines::Clear();
    g_Second.clear();
    auto setLog = Symbol<BOOL (*)(LOGCALLBACKPTR)>("SkApiSetLogCallback");
    EXPECT_EQ(setLog(&SecondCallback), 1u);
    ASSERT_FALSE(g_Second.empty());
    EXPECT_NE(g_Second.front().find("SkApiSetLogCallback(0x"), std::string::npos) << g_Second.front();
    EXPECT_EQ(LogLines::Count("SkApiSetLogCallback("), 0u);
    EXPECT_EQ(m_Sx.Log("from the engine"), 1) << "the engine was handed the new callback";
    EXPECT_EQ(g_Second.back(), "from the engine");
    EXPECT_EQ(setLog(nullptr), 1u);
    EXPECT_NE(g_Second.back().find("SkApiSetLogCallback((nil))"), std::string::npos) << g_Second.back();
    EXPECT_EQ(m_Sx.Log("nobody listens"), 0);
    EXPECT_TRUE(m_Sx.Called("devfunc090(null)"));
}

TEST_F(InterfaceTest, ThePdfOutputNeedsNoEngine) {
    Install({Sx::None, Qm::None, false});
    char text[] = "Cheque 000123";
    char* pdf = nullptr;
    INT size = 0;
    Symbol<void (*)(INT)>("PdfFunSetPageSize")(1);
    ASSERT_EQ(Symbol<BOOL (*)(char*, INT, INT, char*, INT, INT, char*, INT, char**, INT*)>("PdfFunGetPdf")(
                  nullptr, 0, 0, nullptr, 0, 0, text, static_cast<INT>(std::strlen(text)), &pdf, &size),
              1u);
    ASSERT_NE(pdf, nullptr);
    ASSERT_GT(size, 4);
    EXPECT_EQ(std::string(pdf, 4), "%PDF");
}

} // namespace
} // namespace pellix::test::scryon
