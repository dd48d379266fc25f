// The front-library binding: loading the front library and its engines from a drivers folder,
// binding by name, the working directory and the engines' one-instance semaphores around it, and
// the logged call of every function with what each call shows and answers.

#include "EarlyLogHome.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {
namespace {

std::atomic<int> g_Messages{0};
void CountingCallback(int, char*, int, void*) { ++g_Messages; }

std::string WorkingDirectory() {
    char* text = getcwd(nullptr, 0);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

class BindingTest : public TempHomeTest {
protected:
    void SetUp() override {
        m_Instance = UniqueName("SxOneInstance");
        setenv("PELLIX_SXENGINE_INSTANCE", m_Instance.c_str(), 1);
        m_Trace = home() / "trace.txt";
        setenv("PELLIX_STANDIN_TRACE", m_Trace.c_str(), 1);
        m_StartDirectory = WorkingDirectory();
    }
    void TearDown() override {
        m_Control.Detach();
        m_Api.reset();
        unsetenv("PELLIX_STANDIN_TRACE");
        sem_unlink(m_Instance.c_str());
        EXPECT_EQ(chdir(m_StartDirectory.c_str()), 0);
    }

    // A program folder with the drivers, the binding loaded from it and the double attached.
    fs::path Load(FrontLibrary front = FrontLibrary::Full, const std::string& name = "program") {
        const fs::path program = home() / name;
        InstallDrivers(program, front);
        if (!m_Api)
            m_Api = std::make_unique<TolvanAPI>();
        EXPECT_TRUE(m_Api->LoadDrivers(program.c_str()));
        EXPECT_TRUE(m_Control.Attach(program / "drivers/libScryonAPI.so", true));
        return program;
    }

    // A started device: the double's public id 1.
    DWORD Start() {
        m_Control.AddListEntry("SN00000001", 0);
        DWORD id = 0;
        EXPECT_EQ(m_Api->SKAPI_StartUp("SN00000001", &CountingCallback, &id), 0u);
        EXPECT_EQ(m_Control.WaitIdle(5000), 1);
        return id;
    }

    std::string Trace() const { return ReadFile(m_Trace); }

    std::string m_Instance;
    fs::path m_Trace;
    std::string m_StartDirectory;
    std::unique_ptr<TolvanAPI> m_Api;
    StandInControl m_Control;
};

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(BindingTest, LoadsTheEnginesThenTheFrontLibraryAndReleasesThemSxFirstQmarkSecondFrontLast) {
    Load();
    m_Control.Detach();
    EXPECT_EQ(Trace(), "load libQmEngine\nload libSxEngine\nload libScryonAPI\n");
    m_Api.reset();
    EXPECT_EQ(Trace(), "load libQmEngine\nload libSxEngine\nload libScryonAPI\n"
                       "unload libSxEngine\nunload libQmEngine\nunload libScryonAPI\n");
}

TEST_F(BindingTest, ANullDirectoryAnswersFalseSilentlyAndEmptiesEveryEarlierBinding) {
    Load();
    m_Control.Detach();
    const std::string directory = WorkingDirectory();
    LogMark mark(EarlyRingName());
    EXPECT_FALSE(m_Api->LoadDrivers(nullptr));
    EXPECT_TRUE(mark.Since().empty()) << mark.With("");
    EXPECT_EQ(WorkingDirectory(), directory);
    EXPECT_NE(Trace().find("unload libScryonAPI"), std::string::npos) << "the front library is unloaded";
    char buffer[32] = {};
    EXPECT_EQ(m_Api->SKAPI_SkApiGetVersion(buffer, sizeof buffer), 2u);
    EXPECT_TRUE(mark.Has("function is null."));
}

TEST_F(BindingTest, AMissingFrontLibraryAnswersFalseWithTheWarningAndTheWorkingDirectoryRestored) {
    const fs::path program = home() / "program";
    InstallDrivers(program, FrontLibrary::None);
    TolvanAPI api;
    LogMark mark(EarlyRingName());
    EXPECT_FALSE(api.LoadDrivers(program.c_str()));
    EXPECT_TRUE(mark.Has("Warning: failed to load drivers from " + program.string())) << mark.With("");
    EXPECT_TRUE(mark.Has("chdir: " + (program / "drivers").string()));
    EXPECT_TRUE(mark.Has("Original Working dir: " + m_StartDirectory));
    EXPECT_EQ(WorkingDirectory(), m_StartDirectory);
    DWORD count = 0;
    EXPECT_EQ(api.SKAPI_SkApiGetDeviceList(nullptr, 8, &count), 2u);
}

TEST_F(BindingTest, TheWorkingDirectoryIsRestoredOnEveryRoadAlsoWhenItIsLongerThan1024Bytes) {
    fs::path deep = home();
    while (deep.string().size() <= 1300)
        deep /= std::string(60, 'd');
    fs::create_directories(deep);
    const fs::path good = home() / "good", bare = home() / "bare", none = home() / "none";
    InstallDrivers(good, FrontLibrary::Full);
    InstallDrivers(bare, FrontLibrary::None);
    for (const fs::path& start : {fs::path(m_StartDirectory), deep}) {
        for (const fs::path& program : {good, bare, none}) {
            SCOPED_TRACE(program.filename().string() + " from " + std::to_string(start.string().size()) + " bytes");
            ASSERT_EQ(chdir(start.c_str()), 0);
            TolvanAPI api;
            EXPECT_EQ(api.LoadDrivers(program.c_str()), program == good);
            EXPECT_EQ(WorkingDirectory(), start.string());
        }
    }
}

TEST_F(BindingTest, EachLoadLogsRemovingTheSxThenTheQmarkSemaphoreWithTheResultAndTheErrorText) {
    sem_t* stale = sem_open(m_Instance.c_str(), O_CREAT, 0600, 0);
    ASSERT_NE(stale, SEM_FAILED);
    sem_close(stale);
    LogMark mark(EarlyRingName());
    Load();
    std::vector<std::string> lines;
    for (const std::string& text : mark.TextsSince()) {
        if (text.rfind("Call to sem_unlink(", 0) == 0)
            lines.push_back(text);
    }
    ASSERT_EQ(lines.size(), 2u) << mark.With("");
    EXPECT_EQ(lines[0], "Call to sem_unlink(" + m_Instance + ") returned 0Success");
    EXPECT_EQ(lines[1].rfind("Call to sem_unlink(QMEngineDll_OneInstanceTest) returned ", 0), 0u) << lines[1];
    EXPECT_EQ(sem_open(m_Instance.c_str(), 0), SEM_FAILED) << "the stale semaphore is gone";

    // A second load finds none: the call fails and says why.
    TolvanAPI again;
    LogMark second(EarlyRingName());
    EXPECT_FALSE(again.LoadDrivers((home() / "nowhere").c_str()));
    EXPECT_TRUE(second.Has("Call to sem_unlink(" + m_Instance + ") returned -1No such file or directory"))
        << second.With("sem_unlink");
}

TEST_F(BindingTest, AFrontLibraryWithoutSomeFunctionsLeavesExactlyThoseEmpty) {
    Load(FrontLibrary::Partial);
    const DWORD id = Start();
    char buffer[64] = {};
    BOOL flag = 0;
    DWORD value = 0;
    struct Case {
        const char* name;
        bool missing;
        std::function<uint64_t()> call;
    };
    TolvanAPI& api = *m_Api;
    const std::vector<Case> cases = {
        {"GetDriverRelease", true, [&] { return api.SKAPI_GetDriverRelease(buffer, sizeof buffer); }},
        {"GetFwVersion", true, [&] { return api.SKAPI_GetFwVersion(id, buffer, sizeof buffer); }},
        {"IsTrackFree", true, [&] { return api.SKAPI_IsTrackFree(id, &flag); }},
        {"SkApiSelectDevice", true, [&] { return api.SKAPI_SkApiSelectDevice("SN00000001", 0); }},
        {"ChangeParameters", true, [&] { return api.SKAPI_ChangeParameters(id); }},
        {"GetEngineApiRelease", false, [&] { return api.SKAPI_GetEngineApiRelease(0, buffer, sizeof buffer); }},
        {"GetSerialNumber", false, [&] { return api.SKAPI_GetSerialNumber(id, buffer, sizeof buffer); }},
        {"IsFeederEmpty", false, [&] { return api.SKAPI_IsFeederEmpty(id, &flag); }},
        {"GetSorterError", false, [&] { return api.SKAPI_GetSorterError(id, &value); }},
        {"OnLine", false, [&] { return api.SKAPI_OnLine(id); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogMark mark(EarlyRingName());
        const int before = m_Control.CallCount(c.name);
        c.call();
        EXPECT_EQ(mark.Has("function is null."), c.missing) << mark.With("");
        EXPECT_EQ(m_Control.CallCount(c.name), before + (c.missing ? 0 : 1));
    }
}

TEST_F(BindingTest, ASecondLoadUnloadsTheFirstFrontLibraryBeforeAndBindsOnlyTheSecond) {
    Load(FrontLibrary::Full, "first");
    m_Control.Detach();
    const fs::path second = home() / "second";
    InstallDrivers(second, FrontLibrary::Partial);
    ASSERT_TRUE(m_Api->LoadDrivers(second.c_str()));
    const std::string trace = Trace();
    const size_t firstUnload = trace.find("unload libScryonAPI");
    const size_t secondLoad = trace.rfind("load libScryonAPI\n");
    ASSERT_NE(firstUnload, std::string::npos) << trace;
    EXPECT_LT(firstUnload, secondLoad) << trace;
    LogMark mark(EarlyRingName());
    char buffer[16] = {};
    EXPECT_EQ(m_Api->SKAPI_GetDriverRelease(buffer, sizeof buffer), 0u) << "the second library lacks it";
    EXPECT_TRUE(mark.Has("function is null."));
}

// ---------------------------------------------------------------------------------------------
// The calls' log lines and answers

TEST_F(BindingTest, AFunctionTheLibraryLacksLogsItsCallANullLineAndAFailureOneLevelDeeper) {
    Load(FrontLibrary::Partial);
    struct Case {
        std::function<uint64_t(TolvanAPI&)> call;
        std::string callText;
        uint64_t result;
    };
    char buffer[8] = {};
    const std::vector<Case> cases = {
        {[&](TolvanAPI& a) { return a.SKAPI_GetFwVersion(7, buffer, sizeof buffer); },
         "TolvanAPI::SKAPI_GetFwVersion(, 7, 8)", 0},
        {[&](TolvanAPI& a) { return a.SKAPI_SkApiSelectDevice("SN1", 2); }, "TolvanAPI::SKAPI_SkApiSelectDevice(SN1, 2)",
         2},
        {[&](TolvanAPI& a) { return a.SKAPI_SetExtendedParameter(7, 3, nullptr, 4); },
         "TolvanAPI::SKAPI_SetExtendedParameter(7, 3, pData, 4)", 1},
        {[&](TolvanAPI& a) { return a.SKAPI_SetDocProcessingParam(7, 9, 1, nullptr, 4); },
         "TolvanAPI::SKAPI_SetDocProcessingParam(7, 9, 1, pValue, 4)", 1},
        {[&](TolvanAPI& a) { return a.SKAPI_SetMicrOcrFontOverride(7, 1); },
         "TolvanAPI::SKAPI_SetMicrOcrFontOverride(7, 1)", 1},
        {[&](TolvanAPI& a) { return a.SKAPI_ServicePrinterHead(7, 1); }, "TolvanAPI::SKAPI_ServicePrinterHead(7, 1)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callText);
        LogMark mark(EarlyRingName());
        EXPECT_EQ(c.call(*m_Api), c.result);
        const std::vector<LogLine> lines = mark.Since();
        ASSERT_EQ(lines.size(), 3u) << mark.With("");
        EXPECT_EQ(lines[0].text, "-> " + c.callText);
        EXPECT_EQ(lines[1].text, "function is null.");
        EXPECT_EQ(lines[1].level, lines[0].level + 1);
        EXPECT_EQ(lines[2].text, "<- " + c.callText + " returned " + std::to_string(c.result));
        EXPECT_EQ(lines[2].level, lines[0].level);
    }
}

TEST_F(BindingTest, OnlyStartUpChangeParametersAndStartFeedingKeepTheLastCode) {
    Load(FrontLibrary::Partial);
    const DWORD id = Start();
    EXPECT_EQ(m_Api->GetLastAPIRet(), 0u);
    m_Control.SetResult("StartFeeding", 4);
    EXPECT_EQ(m_Api->SKAPI_StartFeeding(id), 0u);
    EXPECT_EQ(m_Api->GetLastAPIRet(), 4u);
    m_Control.SetResult("OnLine", 3);
    EXPECT_EQ(m_Api->SKAPI_OnLine(id), 0u);
    EXPECT_EQ(m_Api->GetLastAPIRet(), 4u) << "other members leave it";
    EXPECT_EQ(m_Api->SKAPI_ChangeParameters(id), 0u) << "not exported";
    EXPECT_EQ(m_Api->GetLastAPIRet(), 4u);
    m_Control.SetResult("StartFeeding", -1);
    EXPECT_EQ(m_Api->SKAPI_StartFeeding(id), 1u);
    EXPECT_EQ(m_Api->GetLastAPIRet(), 0u);
}

TEST_F(BindingTest, ABooleanMemberAnswersZeroForAFailureWhileACodeMemberAnswersTheCode) {
    Load();
    const DWORD id = Start();
    m_Control.SetResult("OnLine", 3);
    m_Control.SetResult("SkApiGetDeviceList", 3);
    LogMark mark(EarlyRingName());
    EXPECT_EQ(m_Api->SKAPI_OnLine(id), 0u);
    DeviceListStruct list[2] = {};
    DWORD count = 0;
    EXPECT_EQ(m_Api->SKAPI_SkApiGetDeviceList(list, 2, &count), 3u);
    EXPECT_TRUE(mark.Has("<- TolvanAPI::SKAPI_OnLine(1) returned 0")) << mark.With("<-");
    EXPECT_TRUE(mark.Has("<- TolvanAPI::SKAPI_SkApiGetDeviceList(pDevList, 2, DetectedDevices) returned 3"));
    EXPECT_TRUE(mark.Has("DetectedDevices= 0"));
    m_Control.SetResult("OnLine", -1);
    LogMark success(EarlyRingName());
    EXPECT_EQ(m_Api->SKAPI_OnLine(id), 1u);
    const std::vector<LogLine> lines = success.Since();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().text, "-> TolvanAPI::SKAPI_OnLine(1)");
    EXPECT_EQ(lines.back().text, "<- TolvanAPI::SKAPI_OnLine(1) returned 1");
    EXPECT_EQ(lines.front().level, lines.back().level);
}

TEST_F(BindingTest, TheDeviceStateIsLoggedOnlyWithTheFlagOneAndItsValueOnlyThroughAPointer) {
    Load();
    const DWORD id = Start();
    DWORD state = 0;
    for (BOOL flag : {BOOL(0), BOOL(2)}) {
        LogMark mark(EarlyRingName());
        EXPECT_EQ(m_Api->SKAPI_GetDeviceState(id, &state, flag), 1u);
        EXPECT_TRUE(mark.Since().empty()) << mark.With("");
    }
    LogMark logged(EarlyRingName());
    EXPECT_EQ(m_Api->SKAPI_GetDeviceState(id, &state, 1), 1u);
    EXPECT_EQ(logged.TextsSince(), (std::vector<std::string>{"TolvanAPI::SKAPI_GetDeviceState(1pdwDeviceState1)",
                                                             "TolvanAPI::SKAPI_GetDeviceState(pdwdeviceState= 6) returned 1"}));
    LogMark entryOnly(EarlyRingName());
    m_Api->SKAPI_GetDeviceState(id, nullptr, 1);
    EXPECT_EQ(entryOnly.TextsSince(), (std::vector<std::string>{"TolvanAPI::SKAPI_GetDeviceState(1pdwDeviceState1)"}));
}

TEST_F(BindingTest, CallTextsAndOutputLinesShowWhatEachMemberChooses) {
    Load();
    const DWORD id = Start();
    m_Control.SetValue("GetSorterError", 0x04010203);
    m_Control.SetResult("GetMaxDPM", 0);
    char buffer[256] = {};
    BOOL flag = 0;
    DWORD value = 0;
    DWORD usb = 0;
    TolvanAPI& api = *m_Api;
    struct Case {
        std::function<void()> call;
        std::vector<std::string> lines; // the texts written, in order
    };
    const std::vector<Case> cases = {
        {[&] { api.SKAPI_StartUp(nullptr, nullptr, &value); },
         {"-> TolvanAPI::SKAPI_StartUp((null), 0x0000000000000000, " + std::to_string(value) + ")",
          "<- TolvanAPI::SKAPI_StartUp((null), 0x0000000000000000, " + std::to_string(value) + ") returned 3"}},
        {[&] { api.SKAPI_GetDocumentLength(id, 5, nullptr); },
         {"-> TolvanAPI::SKAPI_GetDocumentLength(1, 5)", "<- TolvanAPI::SKAPI_GetDocumentLength(1, 5) returned 1"}},
        {[&] { api.SKAPI_GetDocumentLength(id, 5, &value); },
         {"-> TolvanAPI::SKAPI_GetDocumentLength(1, 5)", "pdwDocLength= 152",
          "<- TolvanAPI::SKAPI_GetDocumentLength(1, 5) returned 1"}},
        {[&] { api.SKAPI_IsTrackFree(id, &flag); },
         {"-> TolvanAPI::SKAPI_IsTrackFree(1)", "pFlag =1", "<- TolvanAPI::SKAPI_IsTrackFree(1) returned 1"}},
        {[&] { api.SKAPI_IsFeederEmpty(id, &flag); },
         {"-> TolvanAPI::SKAPI_IsFeederEmpty(1, pFlag)", "pFlag= 0", "<- TolvanAPI::SKAPI_IsFeederEmpty(1, pFlag) returned 1"}},
        {[&] { api.SKAPI_GetSorterParameter(id, 42, nullptr); },
         {"-> TolvanAPI::SKAPI_GetSorterParameter(1, pParamData)",
          "<- TolvanAPI::SKAPI_GetSorterParameter(1, pParamData) returned 1"}},
        {[&] { api.SKAPI_FreeImagesBuffer(nullptr); },
         {"-> TolvanAPI::SKAPI_FreeImagesBuffer()", "<- TolvanAPI::SKAPI_FreeImagesBuffer() returned 0"}},
        {[&] { api.SKAPI_GetApiErrorString(buffer, 256); },
         {"-> TolvanAPI::SKAPI_GetApiErrorString(256)", "sErrorString= MaxLen= 256",
          "<- TolvanAPI::SKAPI_GetApiErrorString(256) returned 0"}},
        {[&] { api.SKAPI_GetMaxDPM(id, reinterpret_cast<int*>(4096)); },
         {"-> TolvanAPI::SKAPI_GetMaxDPM(1, 0x0000000000001000)",
          "<- TolvanAPI::SKAPI_GetMaxDPM(1, 0x0000000000001000) returned 1"}},
        {[&] { api.SKAPI_GetSorterError(id, &value); },
         {"-> TolvanAPI::SKAPI_GetSorterError(1)",
          "Class(ERR_TRANSPORT), Peripheral(COMMUNICATION), Error(ERR_DOC_LENGTH), JamPoint(3)",
          "SorterErrorString= Class(ERR_TRANSPORT), Peripheral(COMMUNICATION), Error(ERR_DOC_LENGTH), JamPoint(3)",
          "<- TolvanAPI::SKAPI_GetSorterError(1) returned 1"}},
        {[&] { api.SKAPI_GetUsbError(id, &usb); },
         {"-> TolvanAPI::SKAPI_GetUsbError(1)", "DeviceID= 1 pdwError= USB_ERR_NONE",
          "<- TolvanAPI::SKAPI_GetUsbError(1) returned 0"}},
        {[&] { api.SKAPI_GetEngineApiError(0, &value); },
         {"-> TolvanAPI::SKAPI_GetEngineApiError(0)", "GetEngineAPIError is not supported",
          "<- TolvanAPI::SKAPI_GetEngineApiError(0) returned 0"}},
        {[&] { api.SKAPI_SetMaxPocket(id, 3); },
         {"-> TolvanAPI::SKAPI_SetMaxPocket(1, 3)", "<- TolvanAPI::SKAPI_SetMaxPocket(1, 3) returned 1"}},
        {[&] { api.SKAPI_SetImageAdjustment(id, -4, 9, 1); },
         {"-> TolvanAPI::SKAPI_SetImageAdjustment(1, -4, 9, 1)",
          "<- TolvanAPI::SKAPI_SetImageAdjustment(1, -4, 9, 1) returned 1"}},
    };
    for (const Case& c : cases) {
        LogMark mark(EarlyRingName());
        c.call();
        std::vector<std::string> texts = mark.TextsSince();
        // Lines the double hands to no log callback: none are set here.
        EXPECT_EQ(texts, c.lines) << mark.With("");
    }
}

TEST_F(BindingTest, OutputBuffersAreShownWithinTheirLengthAlsoWhenTheLibraryLeavesThemUnterminated) {
    Load();
    const DWORD id = Start();
    m_Control.SetUnterminatedTexts(1);
    // Eight bytes handed over, more text behind them that must not be read.
    char block[32];
    std::memset(block, 'A', sizeof block);
    LogMark mark(EarlyRingName());
    EXPECT_EQ(m_Api->SKAPI_GetFwVersion(id, block, 8), 1u);
    EXPECT_TRUE(mark.Has("-> TolvanAPI::SKAPI_GetFwVersion(AAAAAAAA, 1, 8)")) << mark.With("GetFwVersion");
    LogMark state(EarlyRingName());
    char text[6];
    EXPECT_EQ(m_Api->SKAPI_GetDeviceStateString(id, text, sizeof text), 1u);
    EXPECT_TRUE(state.Has("sDeviceStateString= Off Li")) << state.With("sDeviceStateString");
    LogMark micr(EarlyRingName());
    char line[5];
    std::memset(line, 'E', sizeof line);
    m_Control.SetResult("GetMicrCodeline", 0);
    m_Api->SKAPI_GetMicrCodeline(id, line, sizeof line);
    EXPECT_TRUE(micr.Has("sMicrResult= EEEEE")) << micr.With("sMicrResult");
}

TEST_F(BindingTest, PrinterDataLogsTheFontFieldsAfterTheCallWithTheFaceNameCutAt256) {
    Load();
    const DWORD id = Start();
    SKAPI_FONT font{};
    font.height = 12;
    font.width = -3;
    font.weight = 700;
    font.italic = 1;
    font.underline = 0;
    font.characterSet = 2;
    font.characterFamily = 5;
    std::memset(font.faceName, 'H', sizeof font.faceName);
    LogMark mark(EarlyRingName());
    EXPECT_EQ(m_Api->SKAPI_SendPrinterData(id, 9, &font, "PAID", 15, nullptr, 0, 1), 1u);
    const std::vector<std::string> expected = {"-> TolvanAPI::SKAPI_SendPrinterData(1, 9, Font, PAID, 15, (null), 0, 1)",
                                               "skapifont.height: 12",
                                               "skapifont.width: -3",
                                               "skapifont.weight: 700",
                                               "skapifont.italic: 1",
                                               "skapifont.underline: 0",
                                               "skapifont.characterSet: 2",
                                               "skapifont.characterFamily: 5",
                                               "skapifont.faceName: " + std::string(256, 'H'),
                                               "<- TolvanAPI::SKAPI_SendPrinterData(1, 9, Font, PAID, 15, (null), 0, 1) returned 1"};
    EXPECT_EQ(mark.TextsSince(), expected);
    LogMark noFont(EarlyRingName());
    m_Api->SKAPI_SendPrinterData(id, 9, nullptr, "PAID", 15, "/stamp.bmp", 2, 1);
    EXPECT_EQ(noFont.Count("skapifont.height: 12"), 0u);
}

TEST_F(BindingTest, RecordTextsShowTheirFieldsWithinTheRecord) {
    _CompressedImage images[5] = {};
    images[0].BufferLen = 1234;
    ImagesStruct record{};
    record.DocNumber = 17;
    record.Images = images;
    record.SnippetFront = 1;
    EXPECT_EQ(TolvanAPI::GetImagesStructLogString(record),
              "ImagesStruct--:DocNumber:17;Image->BufferLen:1234;SnippetFront:TRUE;");
    record.SnippetFront = 2;
    EXPECT_EQ(TolvanAPI::GetImagesStructLogString(record),
              "ImagesStruct--:DocNumber:17;Image->BufferLen:1234;SnippetFront:FALSE;");
    record.Images = nullptr;
    EXPECT_EQ(TolvanAPI::GetImagesStructLogString(record),
              "ImagesStruct--:DocNumber:17;Image->BufferLen:(null);SnippetFront:FALSE;");

    DeviceListStruct entry{};
    entry.DeviceType = 2;
    std::memcpy(entry.DeviceSerialNumber, "QM12345678", 10);
    entry.DeviceID = 1;
    entry.InternalDeviceID = 3;
    entry.Connected = 1;
    EXPECT_EQ(TolvanAPI::GetDeviceListStructLogString(entry),
              "DeviceListStruct--:DeviceType:2;DeviceSerialNumber:QM12345678;DeviceID:1;InternalDeviceID:3;Connected:1");
    std::memcpy(entry.DeviceSerialNumber, "ELEVENCHARS", 11);
    EXPECT_EQ(TolvanAPI::GetDeviceListStructLogString(entry),
              "DeviceListStruct--:DeviceType:2;DeviceSerialNumber:ELEVENCHARS;DeviceID:1;InternalDeviceID:3;Connected:1");
}

} // namespace
} // namespace pellix::test::tolvan
