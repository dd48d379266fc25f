#include "PellixLibrary.h"

#include "Logging/QdrLogger.h"
#include "OwnProcess.h"
#include "SharedMemoryCleanup.h"

#include <dlfcn.h>

namespace pellix::test {

namespace {
bool g_LoadedBefore = false;
}

void* LoadPellix(PellixFunctions& functions, std::vector<std::string>& missing) {
    void* library = dlopen("libPellix.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        missing.push_back(std::string("libPellix.so: ") + dlerror());
        return nullptr;
    }
    ResolvePellixFunctions(library, functions, missing);
    return library;
}

void PellixLibraryTest::SetUp() {
    m_RingName = UniqueName("PxApi");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_RingName + "\nNumberOfRecords=1000\nLengthOfRecord=256\n" +
                  ExtraLoggingSettings());
    std::vector<std::string> missing;
    m_Library = LoadPellix(px, missing);
    ASSERT_NE(m_Library, nullptr) << missing.front();
    ASSERT_TRUE(missing.empty()) << missing.size() << " exports missing, first " << missing.front();
    if (g_LoadedBefore) {
        // The API object of an earlier test read another HOME: make a fresh one.
        if (auto setState = reinterpret_cast<void (*)(long)>(Symbol("PellixTest_SetState")))
            setState(0);
        px.SetMsgHandler(nullptr);
        const long ended = DLLShutDownWhenIdle(px);
        ASSERT_TRUE(ended == 0 || ended == 16) << "Pellix_DLLShutDown answered " << ended;
        ASSERT_EQ(px.DLLStartUp(), 0);
    }
    g_LoadedBefore = true;
}

void PellixLibraryTest::TearDown() {
    if (px.SetMsgHandler)
        px.SetMsgHandler(nullptr);
    RemoveRingSegments(m_RingName);
}

std::vector<std::string> PellixLibraryTest::RingLines() const {
    return RingReader(m_RingName).Lines();
}

std::string PellixLibraryTest::RingText() const {
    return RingReader(m_RingName).Text();
}

void PellixLibraryTest::ClearRing() const {
    QDR::Logging::CoreSharedLogger ring(m_RingName.c_str(), 1000, 256);
    ring.m_MemoryLogger.ClearLogging();
}

void* PellixLibraryTest::Symbol(const char* name) const {
    return m_Library ? dlsym(m_Library, name) : nullptr;
}

void PellixLibraryTest::InAProcessOfItsOwn(const std::function<void()>& body) {
    pellix::test::InAProcessOfItsOwn([&] {
        body();
        TearDown();
    });
}

namespace {
char g_Buffer[64];
char g_Text[] = "text";
} // namespace

std::vector<ExportCall> EveryOtherExportCall(const PellixFunctions& px) {
    return {
        {"Pellix_SetMsgHandler", [&px] { return px.SetMsgHandler(nullptr); }},
        {"Pellix_GetState", [&px] { return px.GetState(nullptr); }},
        {"Pellix_GetStateString", [&px] { return px.GetStateString(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_StartUp", [&px] { return px.StartUp(); }},
        {"Pellix_ShutDown", [&px] { return px.ShutDown(); }},
        {"Pellix_EnableOptions", [&px] { return px.EnableOptions(); }},
        {"Pellix_StartFeeding", [&px] { return px.StartFeeding(1, 1); }},
        {"Pellix_StopFeeding", [&px] { return px.StopFeeding(); }},
        {"Pellix_ClearTrack", [&px] { return px.ClearTrack(); }},
        {"Pellix_GetItemFeedSource", [&px] { return px.GetItemFeedSource(nullptr); }},
        {"Pellix_SetTargetLogicalPocket", [&px] { return px.SetTargetLogicalPocket(1); }},
        {"Pellix_GetTargetLogicalPocket", [&px] { return px.GetTargetLogicalPocket(nullptr); }},
        {"Pellix_SetItemID", [&px] { return px.SetItemID(1); }},
        {"Pellix_GetItemID", [&px] { return px.GetItemID(nullptr); }},
        {"Pellix_GetMicrText", [&px] { return px.GetMicrText(1, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_GetOcrText", [&px] { return px.GetOcrText(1, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetEncodeText", [&px] { return px.SetEncodeText(g_Text); }},
        {"Pellix_GetEncodeText", [&px] { return px.GetEncodeText(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetEndorseText", [&px] { return px.SetEndorseText(1, 1, g_Text); }},
        {"Pellix_GetEndorseText", [&px] { return px.GetEndorseText(1, 1, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetFixedEndorseText", [&px] { return px.SetFixedEndorseText(1, 1, g_Text); }},
        {"Pellix_SetStampNumber", [&px] { return px.SetStampNumber(1, 1, 1); }},
        {"Pellix_GetStampNumber", [&px] { return px.GetStampNumber(1, nullptr); }},
        {"Pellix_SetMicrofilmText", [&px] { return px.SetMicrofilmText(g_Text); }},
        {"Pellix_GetMicrofilmText", [&px] { return px.GetMicrofilmText(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetMicrofilmBlipType", [&px] { return px.SetMicrofilmBlipType(1); }},
        {"Pellix_GetMicrofilmBlipType", [&px] { return px.GetMicrofilmBlipType(nullptr); }},
        {"Pellix_SetImageFileSetDirectory", [&px] { return px.SetImageFileSetDirectory(g_Text); }},
        {"Pellix_GetImageFileSetDirectory",
         [&px] { return px.GetImageFileSetDirectory(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetImageFileSetHeaderText", [&px] { return px.SetImageFileSetHeaderText(g_Text); }},
        {"Pellix_GetImageFileSetHeaderText",
         [&px] { return px.GetImageFileSetHeaderText(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetImageFileSetName", [&px] { return px.SetImageFileSetName(g_Text); }},
        {"Pellix_GetImageFileSetName", [&px] { return px.GetImageFileSetName(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetImageFileSetItemText", [&px] { return px.SetImageFileSetItemText(g_Text); }},
        {"Pellix_GetImageFileSetItemText",
         [&px] { return px.GetImageFileSetItemText(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_GetPassthroughProperty",
         [&px] { return px.GetPassthroughProperty(g_Text, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetPassthroughProperty", [&px] { return px.SetPassthroughProperty(g_Text, g_Text); }},
        {"Pellix_CallPassthroughMethod",
         [&px] { return px.CallPassthroughMethod(g_Text, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_WriteLogDebugMessage", [&px] { return px.WriteLogDebugMessage(g_Text); }},
        {"Pellix_WriteLogErrorMessage", [&px] { return px.WriteLogErrorMessage(g_Text); }},
        {"Pellix_GetTransportInfo",
         [&px] { return px.GetTransportInfo(g_Text, g_Text, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetGenericOptionFileName", [&px] { return px.SetGenericOptionFileName(g_Text); }},
        {"Pellix_GetGenericOptionFileName",
         [&px] { return px.GetGenericOptionFileName(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetGenericOption", [&px] { return px.SetGenericOption(g_Text, g_Text, g_Text); }},
        {"Pellix_GetGenericOption",
         [&px] { return px.GetGenericOption(g_Text, g_Text, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_GetInfo", [&px] { return px.GetInfo(g_Text, g_Text, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetDriverOption", [&px] { return px.SetDriverOption(g_Text, g_Text, g_Text); }},
        {"Pellix_GetDriverOption",
         [&px] { return px.GetDriverOption(g_Text, g_Text, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetDriverOptionFileName", [&px] { return px.SetDriverOptionFileName(g_Text); }},
        {"Pellix_GetDriverOptionFileName",
         [&px] { return px.GetDriverOptionFileName(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetFeedMode", [&px] { return px.SetFeedMode(1); }},
        {"Pellix_GetFeedMode", [&px] { return px.GetFeedMode(nullptr); }},
        {"Pellix_SuspendItem", [&px] { return px.SuspendItem(); }},
        {"Pellix_ContinueItem", [&px] { return px.ContinueItem(); }},
        {"Pellix_PrepareToChangeOptions", [&px] { return px.PrepareToChangeOptions(); }},
        {"Pellix_GetFinalPhysicalPocket", [&px] { return px.GetFinalPhysicalPocket(nullptr); }},
        {"Pellix_SetRecoveryDisplayCodeLine", [&px] { return px.SetRecoveryDisplayCodeLine(g_Text); }},
        {"Pellix_GetItemState", [&px] { return px.GetItemState(nullptr); }},
        {"Pellix_SetItemReference", [&px] { return px.SetItemReference(1); }},
        {"Pellix_GetItemReference", [&px] { return px.GetItemReference(nullptr); }},
        {"Pellix_EnableLogging", [&px] { return px.EnableLogging(1); }},
        {"Pellix_GetImageAddress", [&px] { return px.GetImageAddress(1, 1, nullptr); }},
        {"Pellix_GetImageByteCount", [&px] { return px.GetImageByteCount(1, 1, nullptr); }},
        {"Pellix_GetHandlingException", [&px] { return px.GetHandlingException(nullptr); }},
        {"Pellix_GetExceptionType", [&px] { return px.GetExceptionType(nullptr); }},
        {"Pellix_GetExceptionDevice", [&px] { return px.GetExceptionDevice(nullptr); }},
        {"Pellix_GetOEMExceptionType", [&px] { return px.GetOEMExceptionType(nullptr); }},
        {"Pellix_GetOEMExceptionName", [&px] { return px.GetOEMExceptionName(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_RemoveItem", [&px] { return px.RemoveItem(); }},
        {"Pellix_GetTransportID", [&px] { return px.GetTransportID(nullptr); }},
        {"Pellix_IQASetDocType", [&px] { return px.IQASetDocType(g_Text); }},
        {"Pellix_IQAAnyTestFailed", [&px] { return px.IQAAnyTestFailed(nullptr); }},
        {"Pellix_IQAGetTestResultValue", [&px] { return px.IQAGetTestResultValue(1, 1, 1, 1, nullptr); }},
        {"Pellix_IQAGetTestFailureCount", [&px] { return px.IQAGetTestFailureCount(1, 1, 1, nullptr); }},
        {"Pellix_IQAGetTestFailureID", [&px] { return px.IQAGetTestFailureID(1, 1, 1, 1, nullptr); }},
        {"Pellix_IQAGetTestFailureText",
         [&px] { return px.IQAGetTestFailureText(1, 1, 1, 1, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_IQAGetTestTime", [&px] { return px.IQAGetTestTime(1, 1, 1, nullptr); }},
        {"Pellix_GetImageBase64", [&px] { return px.GetImageBase64(1, 1, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SaveImageToFile", [&px] { return px.SaveImageToFile(1, 1, g_Text); }},
        {"Pellix_GetVersion", [&px] { return px.GetVersion(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetImageFileSetItemBinData", [&px] { return px.SetImageFileSetItemBinData(g_Text, 1); }},
        {"Pellix_GetImageFileSetItemBinData",
         [&px] { return px.GetImageFileSetItemBinData(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetEndorsementPosition", [&px] { return px.SetEndorsementPosition(1, 1); }},
        {"Pellix_SetTransportInfoFileName", [&px] { return px.SetTransportInfoFileName(g_Text); }},
        {"Pellix_GetTransportInfoFileName",
         [&px] { return px.GetTransportInfoFileName(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SetPluginDataDirectory", [&px] { return px.SetPluginDataDirectory(g_Text); }},
        {"Pellix_GetPluginDataDirectory",
         [&px] { return px.GetPluginDataDirectory(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_SaveLogToFile", [&px] { return px.SaveLogToFile(g_Text, 1); }},
        {"Pellix_ReturnValueToString",
         [&px] { return px.ReturnValueToString(1, g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_DisableEvents", [&px] { return px.DisableEvents(1); }},
        {"Pellix_SkipDefaultEventHandling", [&px] { return px.SkipDefaultEventHandling(1); }},
        {"Pellix_GetItemsFed", [&px] { return px.GetItemsFed(nullptr); }},
        {"Pellix_GetItemsRequested", [&px] { return px.GetItemsRequested(nullptr); }},
        {"Pellix_GetPreviousState", [&px] { return px.GetPreviousState(nullptr); }},
        {"Pellix_GetPassThroughEventArgs",
         [&px] { return px.GetPassThroughEventArgs(g_Buffer, sizeof(g_Buffer)); }},
        {"Pellix_StartCleaningMode", [&px] { return px.StartCleaningMode(1); }},
        {"Pellix_CancelCleaningMode", [&px] { return px.CancelCleaningMode(); }},
    };
}

} // namespace pellix::test
