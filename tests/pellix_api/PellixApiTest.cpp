// The exports over a scripted driver: the frame, the mapping of the driver's answers to return codes,
// the records each export writes, and the life cycle of the API object.

#include "TestDriverFixture.h"

#include <filesystem>
#include <regex>
#include <tuple>

using namespace pellix::test;

namespace {

using Api = ApiWithTestDriver;

const char* const NotInitialized = "DLL NOT INITIALIZED. Call DLLStartUp before any other Pellix call!";

std::string CodeName(long code) { return ReturnCodeNames[code]; }

char* Text(std::string& text) {
    return text.data();
}

PellixFunctions* g_px = nullptr;
std::vector<long> g_ShutDownAnswers;

void ShutDownFromHandler(long eventId, unsigned long) {
    if (eventId == 0 || eventId == 10)
        g_ShutDownAnswers.push_back(g_px->DLLShutDown());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

TEST_F(Api, StartUpHandsTheDriverTheLogTheEventManagerAndTheThreeOptionFiles) {
    ASSERT_EQ(px.DLLShutDown(), 0);
    EXPECT_TRUE(Called("~TestDriver()")) << "shutting the instance down deletes its driver";
    script->ClearCalls();
    long created = driversCreated();
    ASSERT_EQ(px.DLLStartUp(), 0);
    EXPECT_EQ(driversCreated(), created + 1);

    std::string folder = (home() / ".Quandor/Pellix/Scanner_Plug-ins").string();
    const std::vector<std::string> expected = {"UseLog()",
                                               "SetTransportEventManager()",
                                               "SetSorterInfoFile(" + folder + "/TransportInfo.ini)",
                                               "SetGenericOptionFileName(" + folder + "/GenericOptions.ini)",
                                               "SetDriverOptionFileName(" + folder + "/DriverOptions.ini)",
                                               "ResetIniFileSetByAppFlags()",
                                               "Initialize()"};
    EXPECT_EQ(script->Calls(), expected);

    std::vector<char> buffer(256);
    ASSERT_EQ(px.GetTransportInfoFileName(buffer.data(), 256), 0);
    EXPECT_EQ(BufferText(buffer), folder + "/TransportInfo.ini");
    EXPECT_TRUE(HasLine(RingLines(), "TransportInforFileName = " + folder + "/TransportInfo.ini"));
}

TEST_F(Api, AnInstanceWhoseStartFailedAnswersNotInitializedAndCannotBeReplaced) {
    // The failed instance stays for the process: the rest of the program would find no instance.
    InAProcessOfItsOwn([&] {
        script->SetAnswer("Initialize", 0);
        ASSERT_EQ(px.DLLShutDown(), 0);
        EXPECT_EQ(px.DLLStartUp(), 1);

        ClearRing();
        long state = -1;
        EXPECT_EQ(px.GetState(&state), 16);
        EXPECT_EQ(state, -1);
        char call[] = "Method(1)";
        std::vector<char> buffer(16);
        EXPECT_EQ(px.CallPassthroughMethod(call, buffer.data(), 16), 16);
        std::vector<std::string> lines = RingLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.ends_with(NotInitialized); }),
                  2)
            << RingText();
        EXPECT_FALSE(HasLine(lines, "-> CPellixAPIClass::"))
            << "no entry record without the started check passing";

        EXPECT_EQ(px.SetMsgHandler(nullptr), 0) << "needs no start";
        EXPECT_EQ(px.ReturnValueToString(0, buffer.data(), 4), 5) << "needs no start";
        EXPECT_EQ(px.DLLStartUp(), 2) << "the instance stays";
        EXPECT_EQ(px.DLLShutDown(), 16);
    });
}

TEST_F(Api, ShutDownIsRefusedWhileTheTransportRunsAndInsideNewStateAndShutDownHandlers) {
    setState(TransportReadyToFeed);
    EXPECT_EQ(px.DLLShutDown(), 2);
    long state = -1;
    EXPECT_EQ(px.GetState(&state), 0) << "the instance stays and works";
    EXPECT_EQ(state, TransportReadyToFeed);
    EXPECT_FALSE(Called("~TestDriver()"));

    g_px = &px;
    g_ShutDownAnswers.clear();
    ASSERT_EQ(px.SetMsgHandler(ShutDownFromHandler), 0);
    setState(TransportShuttingDown);
    changeState(TransportShutDown);
    EXPECT_EQ(g_ShutDownAnswers, (std::vector<long>{17, 17})) << "NewState handler, then ShutDown handler";
    EXPECT_FALSE(Called("~TestDriver()"));
    px.SetMsgHandler(nullptr);
    EXPECT_EQ(px.DLLShutDown(), 0) << "once the handlers have returned";
    EXPECT_TRUE(Called("~TestDriver()"));
    EXPECT_EQ(px.DLLStartUp(), 0);
}

// ---------------------------------------------------------------------------------------------
// The frame over the driver's refusal for the state

TEST_F(Api, RefusalsForTheStateAnswerTwoWithTheDriversRecordInsideTheCall) {
    struct Row {
        std::string method;    // CPellixAPIClass method, as its records name it
        std::string operation; // the driver operation behind it
        long refusal;          // what the driver answers: 0 = false, else the code
        std::function<long()> call;
        long expected;
    };
    std::string text = "abc";
    const std::vector<Row> rows = {
        {"StartUp", "StartUp", 0, [&] { return px.StartUp(); }, 2},
        {"ShutDown", "ShutDown", 0, [&] { return px.ShutDown(); }, 2},
        {"EnableOptions", "EnableOptions", 0, [&] { return px.EnableOptions(); }, 2},
        {"PrepareToChangeOptions", "PrepareToChangeOptions", 0, [&] { return px.PrepareToChangeOptions(); },
         2},
        {"StartFeeding", "StartFeeding", 0, [&] { return px.StartFeeding(0, 5); }, 2},
        {"StopFeeding", "StopFeeding", 0, [&] { return px.StopFeeding(); }, 2},
        {"ClearTrack", "ClearTrack", 0, [&] { return px.ClearTrack(); }, 2},
        {"ContinueItem", "ContinueItem", 0, [&] { return px.ContinueItem(); }, 2},
        {"StartCleaningMode", "StartCleaningMode", 0, [&] { return px.StartCleaningMode(1); }, 2},
        {"CancelCleaningMode", "CancelCleaningMode", 0, [&] { return px.CancelCleaningMode(); }, 2},
        {"SetFeedMode", "SetFeedModeEx", 2, [&] { return px.SetFeedMode(1); }, 2},
        {"SetTransportInfoFileName", "SetTransportInfoFileName", 0,
         [&] { return px.SetTransportInfoFileName(Text(text)); }, 2},
        {"SetImageFileSetHeaderText", "SetImageFileSetHeaderTextEx", 2,
         [&] { return px.SetImageFileSetHeaderText(Text(text)); }, 2},
        {"SetImageFileSetName", "SetImageFileSetNameEx", 2,
         [&] { return px.SetImageFileSetName(Text(text)); }, 2},
        {"SetImageFileSetItemText", "SetImageFileSetItemTextEx", 2,
         [&] { return px.SetImageFileSetItemText(Text(text)); }, 2},
        {"SetEndorsementPosition", "SetEndorsementPositionEx", 2,
         [&] { return px.SetEndorsementPosition(0, 5); }, 2},
        // Every refusal of the folder setter is answered as too long.
        {"SetImageFileSetDirectory", "SetImageFileSetDirectory", 0,
         [&] { return px.SetImageFileSetDirectory(Text(text)); }, 10},
    };
    const std::pair<PellixTransportStates, const char*> states[] = {
        {TransportShutDown, "TransportShutDown"},
        {TransportChangeOptions, "TransportChangeOptions"},
        {TransportReadyToFeed, "TransportReadyToFeed"},
        {TransportFeeding, "TransportFeeding"},
        {TransportCleaning, "TransportCleaning"}};
    for (const auto& [state, stateName] : states) {
        setState(state);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.method + " in " + stateName);
            script->Reset();
            script->SetAnswer(row.operation, row.refusal);
            ClearRing();
            EXPECT_EQ(row.call(), row.expected);

            std::vector<std::string> lines = RingLines();
            size_t entry = FindFrom(lines, "-> CPellixAPIClass::" + row.method + "(");
            std::string refusal =
                "ERROR[Wrong State]: TestDriver::" + row.operation + " called in " + stateName;
            size_t record = FindFrom(lines, refusal, entry);
            size_t exit = FindFrom(lines, "<- CPellixAPIClass::" + row.method + "(", record);
            ASSERT_LT(exit, lines.size()) << RingText();
            EXPECT_TRUE(lines[record].ends_with("  " + refusal)) << "nested one level inside the call";
            EXPECT_TRUE(lines[exit].ends_with(" returned " + CodeName(row.expected))) << lines[exit];
        }
    }
}

TEST_F(Api, AcceptedTransportRequestsAnswerSuccess) {
    const std::vector<std::pair<std::string, std::function<long()>>> calls = {
        {"StartUp()", [&] { return px.StartUp(); }},
        {"ShutDown()", [&] { return px.ShutDown(); }},
        {"EnableOptions()", [&] { return px.EnableOptions(); }},
        {"PrepareToChangeOptions()", [&] { return px.PrepareToChangeOptions(); }},
        {"StartFeeding(FeedSourceMergeHopper, 5)", [&] { return px.StartFeeding(1, 5); }},
        {"StopFeeding()", [&] { return px.StopFeeding(); }},
        {"ClearTrack()", [&] { return px.ClearTrack(); }},
        {"ContinueItem()", [&] { return px.ContinueItem(); }},
        {"StartCleaningMode(OEMCleaningMode)", [&] { return px.StartCleaningMode(2); }},
        {"CancelCleaningMode()", [&] { return px.CancelCleaningMode(); }},
        {"SetFeedModeEx(TransportFeedModeReadAndKey)", [&] { return px.SetFeedMode(1); }},
    };
    for (const auto& [driverCall, call] : calls) {
        EXPECT_EQ(call(), 0) << driverCall;
        EXPECT_TRUE(Called(driverCall)) << driverCall;
    }
}

TEST_F(Api, NothingThrowsAcrossTheExportsAFailureIsLoggedAndAnsweredAsUnexpected) {
    std::string text = "abc";
    std::vector<char> buffer(16, 'x');
    const std::vector<std::tuple<std::string, std::string, std::function<long()>>> rows = {
        {"StartUp", "Pellix_StartUp", [&] { return px.StartUp(); }},
        {"GetItemID", "Pellix_GetItemID",
         [&] {
             long id;
             return px.GetItemID(&id);
         }},
        {"GetMicrTextEx", "Pellix_GetMicrText", [&] { return px.GetMicrText(1, buffer.data(), 16); }},
        {"GetImageFileSetName", "Pellix_GetImageFileSetName",
         [&] { return px.GetImageFileSetName(buffer.data(), 16); }},
        {"CallPassthroughMethod", "Pellix_CallPassthroughMethod",
         [&] { return px.CallPassthroughMethod(Text(text), buffer.data(), 16); }},
    };
    for (const auto& [operation, exportName, call] : rows) {
        SCOPED_TRACE(exportName);
        script->Reset();
        script->SetAnswer(operation + ".throw", 1);
        ClearRing();
        EXPECT_EQ(call(), 1);
        EXPECT_TRUE(HasLine(RingLines(), "ERROR: " + exportName + " failed: " + operation + " failed"))
            << RingText();
    }
    EXPECT_EQ(buffer[0], 'x');
    script->Reset();
    long state = -1;
    EXPECT_EQ(px.GetState(&state), 0) << "the instance goes on working";
}

// ---------------------------------------------------------------------------------------------
// Arguments on their way to the driver and into the entry records

TEST_F(Api, ArgumentsReachTheDriverConvertedAndShowByNameInTheEntryRecords) {
    std::string abc = "abc";
    long out = 0;
    struct Row {
        std::function<long()> call;
        std::string driverCall;
        std::string entry;
    };
    const std::vector<Row> rows = {
        {[&] { return px.SetEndorseText(7, 2, Text(abc)); }, "SetEndorseTextEx(TransportRear, 2, abc)",
         "-> CPellixAPIClass::SetEndorseText(TransportRear, 2, abc)"},
        {[&] { return px.SetEndorseText(-1, 2, Text(abc)); }, "SetEndorseTextEx(TransportRear, 2, abc)", ""},
        {[&] { return px.SetFixedEndorseText(0, 1, nullptr); }, "SetFixedEndorseTextEx(TransportFront, 1, )",
         "-> CPellixAPIClass::SetFixedEndorseText(TransportFront, 1, (null))"},
        {[&] { return px.SetEncodeText(nullptr); }, "SetEncodeTextEx()",
         "-> CPellixAPIClass::SetEncodeText((null))"},
        {[&] { return px.SetStampNumber(3, 2, 40); }, "SetStampNumberEx(TransportRear, 2, 40)",
         "-> CPellixAPIClass::SetStampNumber(TransportRear, 2, 40)"},
        {[&] { return px.SetEndorsementPosition(7, 3); }, "SetEndorsementPositionEx(Unknown value : 7, 3)",
         "-> CPellixAPIClass::SetEndorsementPosition(Unknown value : 7, 3)"},
        {[&] { return px.SetEndorsementPosition(4294967296L, 3); },
         "SetEndorsementPositionEx(Unknown value : -1, 3)", ""},
        {[&] { return px.SetMicrofilmBlipType(3); }, "SetMicrofilmBlipTypeEx(TransportNoBlip)",
         "-> CPellixAPIClass::SetMicrofilmBlipType(TransportNoBlip)"},
        {[&] { return px.SetMicrofilmBlipType(2); }, "SetMicrofilmBlipTypeEx(TransportBatchBlip)", ""},
        {[&] { return px.StartFeeding(9, 0); }, "StartFeeding(FeedSourceUnknown, 0)",
         "-> CPellixAPIClass::StartFeeding(FeedSourceUnknown, FeedContinuously)"},
        {[&] { return px.StartFeeding(0, -1); }, "StartFeeding(FeedSourceMainHopper, -1)",
         "-> CPellixAPIClass::StartFeeding(FeedSourceMainHopper, -1)"},
        {[&] { return px.GetImageAddress(5, -2, &out); },
         "GetImageAddressEx(TransportRear, ImageColorTypeUnknown)",
         "-> CPellixAPIClass::GetImageAddress(TransportRear, ImageColorTypeUnknown)"},
        {[&] { return px.GetImageByteCount(0, 4, &out); },
         "GetImageByteCountEx(TransportFront, ImageColorTypeBitonalUV)", ""},
        // The image-quality exports pass the colour type as the application gave it.
        {[&] { return px.IQAGetTestResultValue(5, 9, 3, 2, &out); }, "IQAGetTestResultValueEx(1, 9, 3, 2)",
         "-> CPellixAPIClass::IQAGetTestResultValue(TransportRear, ImageColorTypeUnknown, 3, 2)"},
        {[&] { return px.IQAGetTestTime(0, 1, 14, &out); }, "IQAGetTestTimeEx(0, 1, 14)",
         "-> CPellixAPIClass::IQAGetTestTime(TransportFront, ImageColorTypeGrayscale, 14)"},
        {[&] { return px.SaveImageToFile(1, 0, nullptr); },
         "SaveImageToFileEx(TransportRear, ImageColorTypeBitonal, )",
         "-> CPellixAPIClass::SaveImageToFile(TransportRear, ImageColorTypeBitonal, (null))"},
        {[&] { return px.DisableEvents(5); }, "DisableEvents(true)",
         "-> CPellixAPIClass::DisableEvents(true)"},
        {[&] { return px.DisableEvents(0); }, "DisableEvents(false)",
         "-> CPellixAPIClass::DisableEvents(false)"},
        {[&] { return px.SetFeedMode(0); }, "SetFeedModeEx(TransportFeedModeNormal)",
         "-> CPellixAPIClass::SetFeedMode(TransportFeedModeNormal)"},
        {[&] { return px.StartCleaningMode(2); }, "StartCleaningMode(OEMCleaningMode)",
         "-> CPellixAPIClass::StartCleaningMode(OEMCleaningMode)"},
        // A mode beyond 32 bits is no mode at all, not the one its low bits name.
        {[&] { return px.StartCleaningMode(4294967297L); }, "StartCleaningMode(Unknown value : -1)",
         "-> CPellixAPIClass::StartCleaningMode(Unknown value : -1)"},
        {[&] { return px.StartCleaningMode(-4294967295L); }, "StartCleaningMode(Unknown value : -1)", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.driverCall);
        script->ClearCalls();
        ClearRing();
        row.call();
        EXPECT_TRUE(Called(row.driverCall)) << (script->Calls().empty() ? "" : script->Calls().back());
        if (!row.entry.empty()) {
            EXPECT_TRUE(HasLine(RingLines(), row.entry)) << RingText();
        }
    }
}

// Every text argument of every export may be null: the driver then gets an empty text, and the
// entry record shows "(null)".
TEST_F(Api, NullTextArgumentsReachTheDriverAsEmptyTextsAndShowAsNull) {
    std::vector<char> buffer(16);
    struct Row {
        std::function<long()> call;
        std::string driverCall;
        std::string entry; // "" for an export without an entry record
    };
    const std::vector<Row> rows = {
        {[&] { return px.SetEncodeText(nullptr); }, "SetEncodeTextEx()", "SetEncodeText((null))"},
        {[&] { return px.SetEndorseText(1, 2, nullptr); }, "SetEndorseTextEx(TransportRear, 2, )",
         "SetEndorseText(TransportRear, 2, (null))"},
        {[&] { return px.SetFixedEndorseText(0, 1, nullptr); }, "SetFixedEndorseTextEx(TransportFront, 1, )",
         "SetFixedEndorseText(TransportFront, 1, (null))"},
        {[&] { return px.SetMicrofilmText(nullptr); }, "SetMicrofilmTextEx()", "SetMicrofilmText((null))"},
        {[&] { return px.SetRecoveryDisplayCodeLine(nullptr); }, "SetRecoveryDisplayCodeLine()",
         "SetRecoveryDisplayCodeLine((null))"},
        {[&] { return px.SetImageFileSetDirectory(nullptr); }, "SetImageFileSetDirectory()",
         "SetImageFileSetDirectory((null))"},
        {[&] { return px.SetImageFileSetHeaderText(nullptr); }, "SetImageFileSetHeaderTextEx()",
         "SetImageFileSetHeaderText((null))"},
        {[&] { return px.SetImageFileSetName(nullptr); }, "SetImageFileSetNameEx()",
         "SetImageFileSetName((null))"},
        {[&] { return px.SetImageFileSetItemText(nullptr); }, "SetImageFileSetItemTextEx()",
         "SetImageFileSetItemText((null))"},
        {[&] { return px.GetPassthroughProperty(nullptr, buffer.data(), 16); }, "GetPassthroughProperty()",
         "GetPassthroughProperty((null))"},
        {[&] { return px.SetPassthroughProperty(nullptr, nullptr); }, "SetPassthroughProperty(, )",
         "SetPassthroughProperty((null), (null))"},
        {[&] { return px.CallPassthroughMethod(nullptr, buffer.data(), 16); }, "CallPassthroughMethod()", ""},
        {[&] { return px.GetTransportInfo(nullptr, nullptr, buffer.data(), 16); }, "GetTransportInfo(, )",
         "GetTransportInfo((null), (null))"},
        {[&] { return px.SetTransportInfoFileName(nullptr); }, "SetTransportInfoFileName()",
         "SetTransportInfoFileName((null))"},
        {[&] { return px.GetGenericOption(nullptr, nullptr, buffer.data(), 16); }, "GetGenericOption(, )",
         "GetGenericOption((null), (null))"},
        {[&] { return px.SetGenericOption(nullptr, nullptr, nullptr); }, "SetGenericOption(, , )",
         "SetGenericOption((null), (null), (null))"},
        {[&] { return px.SetGenericOptionFileName(nullptr); }, "SetGenericOptionFileName()",
         "SetGenericOptionFileName((null))"},
        {[&] { return px.GetDriverOption(nullptr, nullptr, buffer.data(), 16); }, "GetDriverOption(, )",
         "GetDriverOption((null), (null))"},
        {[&] { return px.SetDriverOption(nullptr, nullptr, nullptr); }, "SetDriverOption(, , )",
         "SetDriverOption((null), (null), (null))"},
        {[&] { return px.SetDriverOptionFileName(nullptr); }, "SetDriverOptionFileName()",
         "SetDriverOptionFileName((null))"},
        {[&] { return px.GetInfo(nullptr, nullptr, buffer.data(), 16); }, "GetInfo(, )",
         "GetInfo((null), (null))"},
        {[&] { return px.SetPluginDataDirectory(nullptr); }, "SetApplicationSpecifiedDataDirectory()",
         "SetPluginDataDirectory((null))"},
        {[&] { return px.IQASetDocType(nullptr); }, "IQASetDocTypeEx()", "IQASetDocType((null))"},
        {[&] { return px.SaveImageToFile(0, 1, nullptr); },
         "SaveImageToFileEx(TransportFront, ImageColorTypeGrayscale, )",
         "SaveImageToFile(TransportFront, ImageColorTypeGrayscale, (null))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.driverCall);
        script->ClearCalls();
        ClearRing();
        long code = row.call();
        EXPECT_TRUE(code >= 0 && code <= 17) << code;
        EXPECT_TRUE(Called(row.driverCall)) << (script->Calls().empty() ? "" : script->Calls().back());
        if (!row.entry.empty()) {
            EXPECT_TRUE(HasLine(RingLines(), "-> CPellixAPIClass::" + row.entry)) << RingText();
        }
    }
    ClearRing();
    EXPECT_EQ(px.WriteLogDebugMessage(nullptr), 0);
    EXPECT_EQ(px.WriteLogErrorMessage(nullptr), 0);
    EXPECT_TRUE(HasLine(RingLines(), "APP DEBUG: (null)"));
    EXPECT_TRUE(HasLine(RingLines(), "APP ERROR: (null)"));
}

TEST_F(Api, SomeRequestsAreRefusedWithoutAskingTheDriver) {
    std::vector<char> data(8, 'd');
    long out = 0;
    struct Row {
        std::string name;
        std::function<long()> call;
        long expected;
        std::string operation;
        std::string record;
    };
    const std::vector<Row> rows = {
        {"SuspendItem outside SetItemOutput", [&] { return px.SuspendItem(); }, 2, "SuspendItem", ""},
        // Only the two feed modes exist.
        {"SetFeedMode(2)", [&] { return px.SetFeedMode(2); }, 8, "SetFeedModeEx", ""},
        {"SetFeedMode(-1)", [&] { return px.SetFeedMode(-1); }, 8, "SetFeedModeEx", ""},
        // Its entry record names no mode, not the one the low 32 bits would name.
        {"SetFeedMode(2^32 + 1)", [&] { return px.SetFeedMode(4294967297L); }, 8, "SetFeedModeEx",
         "-> CPellixAPIClass::SetFeedMode(Unknown value : -1)"},
        // A negative count would make the driver read past the caller's bytes.
        {"SetImageFileSetItemBinData(-1)", [&] { return px.SetImageFileSetItemBinData(data.data(), -1); }, 8,
         "SetImageFileSetItemBinData", ""},
        {"GetItemsFed outside FeedingStopped", [&] { return px.GetItemsFed(&out); }, 2, "",
         "Not in FeedingStopped Event."},
        {"GetItemsRequested outside FeedingStopped", [&] { return px.GetItemsRequested(&out); }, 2, "",
         "Not in FeedingStopped Event."},
        {"SkipDefaultEventHandling outside PassThroughEvent", [&] { return px.SkipDefaultEventHandling(1); },
         2, "", "Not in PassThroughEvent."},
        {"GetPassThroughEventArgs outside PassThroughEvent",
         [&] { return px.GetPassThroughEventArgs(data.data(), 8); }, 2, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script->ClearCalls();
        ClearRing();
        EXPECT_EQ(row.call(), row.expected);
        if (!row.operation.empty()) {
            EXPECT_FALSE(CalledAny(row.operation));
        }
        if (!row.record.empty()) {
            EXPECT_TRUE(HasLine(RingLines(), row.record));
        }
    }
    EXPECT_EQ(std::string(data.begin(), data.end()), "dddddddd") << "a refused text result leaves the buffer";
}

TEST_F(Api, ANullOutPointerIsNeverWrittenAndAnswersSix) {
    const std::vector<std::pair<std::string, std::function<long()>>> calls = {
        {"GetState", [&] { return px.GetState(nullptr); }},
        {"GetPreviousState", [&] { return px.GetPreviousState(nullptr); }},
        {"GetFeedMode", [&] { return px.GetFeedMode(nullptr); }},
        {"GetItemsFed", [&] { return px.GetItemsFed(nullptr); }},
        {"GetItemsRequested", [&] { return px.GetItemsRequested(nullptr); }},
        {"GetItemFeedSource", [&] { return px.GetItemFeedSource(nullptr); }},
        {"GetTargetLogicalPocket", [&] { return px.GetTargetLogicalPocket(nullptr); }},
        {"GetItemID", [&] { return px.GetItemID(nullptr); }},
        {"GetStampNumber", [&] { return px.GetStampNumber(0, nullptr); }},
        {"GetMicrofilmBlipType", [&] { return px.GetMicrofilmBlipType(nullptr); }},
        {"GetFinalPhysicalPocketEx", [&] { return px.GetFinalPhysicalPocket(nullptr); }},
        {"GetItemState", [&] { return px.GetItemState(nullptr); }},
        {"GetItemReferenceEx", [&] { return px.GetItemReference(nullptr); }},
        {"GetImageAddressEx", [&] { return px.GetImageAddress(0, 0, nullptr); }},
        {"GetImageByteCountEx", [&] { return px.GetImageByteCount(0, 0, nullptr); }},
        {"GetHandlingException", [&] { return px.GetHandlingException(nullptr); }},
        {"LastExceptionType", [&] { return px.GetExceptionType(nullptr); }},
        {"LastExceptionDevice", [&] { return px.GetExceptionDevice(nullptr); }},
        {"LastOEMExceptionType", [&] { return px.GetOEMExceptionType(nullptr); }},
        {"GetTransportID", [&] { return px.GetTransportID(nullptr); }},
        {"IQAAnyTestFailedEx", [&] { return px.IQAAnyTestFailed(nullptr); }},
        {"IQAGetTestResultValueEx", [&] { return px.IQAGetTestResultValue(0, 0, 1, 1, nullptr); }},
        {"IQAGetTestFailureCountEx", [&] { return px.IQAGetTestFailureCount(0, 0, 1, nullptr); }},
        {"IQAGetTestFailureIDEx", [&] { return px.IQAGetTestFailureID(0, 0, 1, 1, nullptr); }},
        {"IQAGetTestTimeEx", [&] { return px.IQAGetTestTime(0, 0, 1, nullptr); }},
    };
    for (const auto& [operation, call] : calls) {
        script->ClearCalls();
        EXPECT_EQ(call(), 6) << operation;
        EXPECT_FALSE(CalledAny(operation)) << operation;
    }
    const std::vector<std::pair<std::string, std::function<long()>>> textCalls = {
        {"GetStateString", [&] { return px.GetStateString(nullptr, 64); }},
        {"GetVersion", [&] { return px.GetVersion(nullptr, 64); }},
        {"GetEncodeText", [&] { return px.GetEncodeText(nullptr, 64); }},
        {"GetImageFileSetName", [&] { return px.GetImageFileSetName(nullptr, 64); }},
        {"GetOEMExceptionName", [&] { return px.GetOEMExceptionName(nullptr, 64); }},
    };
    for (const auto& [name, call] : textCalls)
        EXPECT_EQ(call(), 6) << name;
}

// ---------------------------------------------------------------------------------------------
// The driver's answers as return codes, out values and records

TEST_F(Api, NumberGettersMapTheDriversAnswerToCodeValueAndRecord) {
    struct Row {
        std::string name;
        std::map<std::string, long> answers;
        std::function<long(long*)> call;
        long code;
        long value;
        std::string record; // written after the driver call; "" for none
        std::string absent; // a record that must not be written
    };
    const std::vector<Row> rows = {
        {"feed source, no item",
         {{"GetItemFeedSource", -1}},
         [&](long* o) { return px.GetItemFeedSource(o); },
         7,
         -1,
         "FeedSource = -1",
         ""},
        {"feed source",
         {{"GetItemFeedSource", 3}},
         [&](long* o) { return px.GetItemFeedSource(o); },
         0,
         3,
         "FeedSource = 3",
         ""},
        {"pocket, no item",
         {{"GetTargetLogicalPocket", 0}},
         [&](long* o) { return px.GetTargetLogicalPocket(o); },
         7,
         0,
         "",
         "TargetLogicalPocket ="},
        {"pocket",
         {{"GetTargetLogicalPocket", 4}},
         [&](long* o) { return px.GetTargetLogicalPocket(o); },
         0,
         4,
         "TargetLogicalPocket = 4",
         ""},
        {"item id, no item",
         {{"GetItemID", 0}},
         [&](long* o) { return px.GetItemID(o); },
         7,
         0,
         "",
         "ItemID ="},
        {"item id", {{"GetItemID", 12}}, [&](long* o) { return px.GetItemID(o); }, 0, 12, "ItemID = 12", ""},
        {"stamp, none",
         {{"GetStampNumber", 0}},
         [&](long* o) { return px.GetStampNumber(1, o); },
         7,
         0,
         "",
         ""},
        {"stamp", {{"GetStampNumber", 3}}, [&](long* o) { return px.GetStampNumber(1, o); }, 0, 3, "", ""},
        {"blip, none",
         {{"GetMicrofilmBlipType", 0}},
         [&](long* o) { return px.GetMicrofilmBlipType(o); },
         7,
         0,
         "BlipType = TransportNoBlip",
         ""},
        {"blip",
         {{"GetMicrofilmBlipType", 2}},
         [&](long* o) { return px.GetMicrofilmBlipType(o); },
         0,
         2,
         "BlipType = TransportBatchBlip",
         ""},
        {"item state, no item",
         {{"GetItemState", 0}},
         [&](long* o) { return px.GetItemState(o); },
         2,
         0,
         "Item State = PellixItemStateUnknown",
         ""},
        {"item state",
         {{"GetItemState", 3}},
         [&](long* o) { return px.GetItemState(o); },
         0,
         3,
         "Item State = PellixItemRejected",
         ""},
        {"final pocket outside ItemInPocket",
         {{"GetFinalPhysicalPocketEx", 2}, {"GetFinalPhysicalPocketEx.out", 0}},
         [&](long* o) { return px.GetFinalPhysicalPocket(o); },
         2,
         0,
         "FinalPhysicalPocket = 0",
         ""},
        {"final pocket",
         {{"GetFinalPhysicalPocketEx", 0}, {"GetFinalPhysicalPocketEx.out", 5}},
         [&](long* o) { return px.GetFinalPhysicalPocket(o); },
         0,
         5,
         "FinalPhysicalPocket = 5",
         ""},
        {"reference, no item",
         {{"GetItemReferenceEx", 7}, {"GetItemReferenceEx.out", 0}},
         [&](long* o) { return px.GetItemReference(o); },
         7,
         0,
         "ItemReference = 0",
         ""},
        {"reference",
         {{"GetItemReferenceEx", 0}, {"GetItemReferenceEx.out", 77}},
         [&](long* o) { return px.GetItemReference(o); },
         0,
         77,
         "ItemReference = 77",
         ""},
        {"feed mode",
         {{"GetFeedMode", 1}},
         [&](long* o) { return px.GetFeedMode(o); },
         0,
         1,
         "FeedMode = TransportFeedModeReadAndKey",
         ""},
        {"transport id", {}, [&](long* o) { return px.GetTransportID(o); }, 0, 1, "TransportID = 1", ""},
        {"image address",
         {{"GetImageAddressEx", 0}, {"GetImageAddressEx.out", 123456}},
         [&](long* o) { return px.GetImageAddress(0, 1, o); },
         0,
         123456,
         "",
         ""},
        {"image address, no item",
         {{"GetImageAddressEx", 7}, {"GetImageAddressEx.out", 0}},
         [&](long* o) { return px.GetImageAddress(0, 1, o); },
         7,
         0,
         "",
         ""},
        {"image size",
         {{"GetImageByteCountEx", 0}, {"GetImageByteCountEx.out", 55}},
         [&](long* o) { return px.GetImageByteCount(1, 2, o); },
         0,
         55,
         "",
         ""},
        // The image-quality exports preset what an unanswered request leaves.
        {"any test failed, analysis off",
         {{"IQAAnyTestFailedEx", 9}},
         [&](long* o) { return px.IQAAnyTestFailed(o); },
         9,
         -1,
         "IQAAnyTestFailed = -1",
         ""},
        {"any test failed",
         {{"IQAAnyTestFailedEx", 0}, {"IQAAnyTestFailedEx.out", 1}},
         [&](long* o) { return px.IQAAnyTestFailed(o); },
         0,
         1,
         "IQAAnyTestFailed = 1",
         ""},
        {"result value, analysis off",
         {{"IQAGetTestResultValueEx", 9}},
         [&](long* o) { return px.IQAGetTestResultValue(0, 0, 1, 1, o); },
         9,
         4294901760L,
         "",
         ""},
        {"result value",
         {{"IQAGetTestResultValueEx", 0}, {"IQAGetTestResultValueEx.out", 42}},
         [&](long* o) { return px.IQAGetTestResultValue(0, 0, 1, 1, o); },
         0,
         42,
         "",
         ""},
        {"failure count, no item",
         {{"IQAGetTestFailureCountEx", 7}},
         [&](long* o) { return px.IQAGetTestFailureCount(0, 0, 1, o); },
         7,
         -1,
         "",
         ""},
        {"failure id, hand-over failed",
         {{"IQAGetTestFailureIDEx", 1}},
         [&](long* o) { return px.IQAGetTestFailureID(0, 0, 1, 1, o); },
         1,
         0,
         "",
         ""},
        {"test time, analysis off",
         {{"IQAGetTestTimeEx", 9}},
         [&](long* o) { return px.IQAGetTestTime(0, 0, 1, o); },
         9,
         0,
         "",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script->Reset();
        for (const auto& [operation, answer] : row.answers)
            script->SetAnswer(operation, answer);
        ClearRing();
        long value = -99;
        EXPECT_EQ(row.call(&value), row.code);
        EXPECT_EQ(value, row.value);
        std::vector<std::string> lines = RingLines();
        if (!row.record.empty()) {
            EXPECT_TRUE(HasLine(lines, "  " + row.record)) << RingText();
        }
        if (!row.absent.empty()) {
            EXPECT_FALSE(HasLine(lines, row.absent));
        }
    }
}

TEST_F(Api, TextGettersCopyOnlyWhatTheDriverAcceptedAndAlwaysRecordIt) {
    struct Row {
        std::string operation;
        std::function<long(char*, long)> call;
        std::string record; // the record's text before the value
        bool quoted;
    };
    const std::vector<Row> rows = {
        {"GetMicrTextEx", [&](char* b, long n) { return px.GetMicrText(1, b, n); }, "Micr = ", true},
        {"GetOcrTextEx", [&](char* b, long n) { return px.GetOcrText(10, b, n); }, "Ocr = ", true},
        {"GetEncodeTextEx", [&](char* b, long n) { return px.GetEncodeText(b, n); }, "EncodeText = ", true},
        {"GetEndorseTextEx", [&](char* b, long n) { return px.GetEndorseText(1, 2, b, n); },
         "EndorseText = ", true},
        {"GetMicrofilmTextEx", [&](char* b, long n) { return px.GetMicrofilmText(b, n); },
         "MicrofilmText = ", true},
        {"GetImageFileSetItemTextEx", [&](char* b, long n) { return px.GetImageFileSetItemText(b, n); },
         "ImageFileSetItemText = ", true},
        {"IQAGetTestFailureTextEx",
         [&](char* b, long n) { return px.IQAGetTestFailureText(0, 0, 1, 1, b, n); },
         "IQAFailureText = ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        script->Reset();
        script->SetText(row.operation, "0123456789AB");

        script->SetAnswer(row.operation, 7);
        ClearRing();
        std::vector<char> buffer(32, 'x');
        EXPECT_EQ(row.call(buffer.data(), 32), 7);
        EXPECT_EQ(buffer[0], 'x') << "a refusal leaves the buffer untouched";
        EXPECT_TRUE(HasLine(RingLines(), row.record + (row.quoted ? "\"0123456789AB\"" : "0123456789AB")));

        script->SetAnswer(row.operation, 0);
        EXPECT_EQ(row.call(buffer.data(), 32), 0);
        EXPECT_EQ(BufferText(buffer), "0123456789AB");
        EXPECT_EQ(row.call(buffer.data(), 5), 5);
        EXPECT_EQ(BufferText(buffer), "0123");
        EXPECT_EQ(row.call(nullptr, 5), 6);
    }

    script->SetText("GetImageBase64Ex", "QUJDREVGR0hJSktMTU5PUA==");
    script->SetAnswer("GetImageBase64Ex", 14);
    ClearRing();
    std::vector<char> buffer(64, 'x');
    EXPECT_EQ(px.GetImageBase64(0, 0, buffer.data(), 64), 14);
    EXPECT_EQ(buffer[0], 'x');
    script->SetAnswer("GetImageBase64Ex", 0);
    EXPECT_EQ(px.GetImageBase64(0, 0, buffer.data(), 25), 0);
    EXPECT_EQ(BufferText(buffer), "QUJDREVGR0hJSktMTU5PUA==");
    EXPECT_EQ(px.GetImageBase64(0, 0, buffer.data(), 24), 5);
    std::vector<std::string> lines = RingLines();
    EXPECT_TRUE(HasLine(lines, "  ImageBase64 = QUJDREVGR0")) << "the first ten characters";
    EXPECT_FALSE(HasLine(lines, "ImageBase64 = QUJDREVGR0h"));
}

TEST_F(Api, SettersAnswerTheDriversCodeOrTheirOwnCodeForItsFalse) {
    std::string text = "value";
    std::vector<char> bytes(8, 1);
    struct Row {
        std::string operation;
        long refusal; // the driver's answer
        std::function<long()> call;
        long expected;
    };
    const std::vector<Row> rows = {
        {"SetRecoveryDisplayCodeLine", 0, [&] { return px.SetRecoveryDisplayCodeLine(Text(text)); }, 2},
        {"SetItemReference", 0, [&] { return px.SetItemReference(9); }, 7},
        {"SetApplicationSpecifiedDataDirectory", 0, [&] { return px.SetPluginDataDirectory(Text(text)); },
         10},
        {"SetPassthroughProperty", 0, [&] { return px.SetPassthroughProperty(Text(text), Text(text)); }, 11},
        {"SetGenericOption", 0, [&] { return px.SetGenericOption(Text(text), Text(text), Text(text)); }, 12},
        {"SetDriverOption", 0, [&] { return px.SetDriverOption(Text(text), Text(text), Text(text)); }, 12},
        {"SetGenericOptionFileName", 0, [&] { return px.SetGenericOptionFileName(Text(text)); }, 0},
        {"SetDriverOptionFileName", 0, [&] { return px.SetDriverOptionFileName(Text(text)); }, 0},
        {"SetTargetLogicalPocketEx", 8, [&] { return px.SetTargetLogicalPocket(99); }, 8},
        {"SetItemIDEx", 8, [&] { return px.SetItemID(0); }, 8},
        {"SetEncodeTextEx", 9, [&] { return px.SetEncodeText(Text(text)); }, 9},
        {"SetEndorseTextEx", 9, [&] { return px.SetEndorseText(0, 1, Text(text)); }, 9},
        {"SetFixedEndorseTextEx", 8, [&] { return px.SetFixedEndorseText(0, 11, Text(text)); }, 8},
        {"SetStampNumberEx", 8, [&] { return px.SetStampNumber(0, 9, 0); }, 8},
        {"SetMicrofilmTextEx", 10, [&] { return px.SetMicrofilmText(Text(text)); }, 10},
        {"SetMicrofilmBlipTypeEx", 9, [&] { return px.SetMicrofilmBlipType(1); }, 9},
        {"SetEndorsementPositionEx", 8, [&] { return px.SetEndorsementPosition(7, 1); }, 8},
        {"RemoveItemEx", 13, [&] { return px.RemoveItem(); }, 13},
        {"SetImageFileSetItemBinData", 7, [&] { return px.SetImageFileSetItemBinData(bytes.data(), 8); }, 7},
        {"GetImageFileSetItemBinDataEx", 5, [&] { return px.GetImageFileSetItemBinData(bytes.data(), 8); },
         5},
        {"SetImageFileSetHeaderTextEx", 10, [&] { return px.SetImageFileSetHeaderText(Text(text)); }, 10},
        {"SetImageFileSetItemTextEx", 9, [&] { return px.SetImageFileSetItemText(Text(text)); }, 9},
        {"SetImageFileSetNameEx", 1, [&] { return px.SetImageFileSetName(Text(text)); }, 1},
        {"SaveImageToFileEx", 12, [&] { return px.SaveImageToFile(0, 0, Text(text)); }, 12},
        {"IQASetDocTypeEx", 8, [&] { return px.IQASetDocType(Text(text)); }, 8},
        {"SetFeedModeEx", 9, [&] { return px.SetFeedMode(1); }, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        script->Reset();
        script->SetAnswer(row.operation, row.refusal);
        ClearRing();
        EXPECT_EQ(row.call(), row.expected);
        EXPECT_TRUE(CalledAny(row.operation));
        EXPECT_TRUE(HasLine(RingLines(), " returned " + CodeName(row.expected)));
        script->Reset();
        EXPECT_EQ(row.call(), 0) << "accepted";
    }
}

// ---------------------------------------------------------------------------------------------
// Exceptions, options and pass-through

TEST_F(Api, ExceptionGettersAnswerNothingOutsideAnException) {
    script->SetAnswer("LastExceptionType", TransportExceptionJam);
    script->SetText("LastOEMExceptionName", "PaperJam");
    long value = -1;
    EXPECT_EQ(px.GetHandlingException(&value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(px.GetExceptionType(&value), 0);
    EXPECT_EQ(value, TransportExceptionNone);
    EXPECT_EQ(px.GetExceptionDevice(&value), 0);
    EXPECT_EQ(value, TransportExceptionDeviceNone);
    EXPECT_EQ(px.GetOEMExceptionType(&value), 0);
    EXPECT_EQ(value, 0);
    std::vector<char> buffer(1, 'x');
    EXPECT_EQ(px.GetOEMExceptionName(buffer.data(), 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_FALSE(CalledAny("LastExceptionType"));
    EXPECT_FALSE(CalledAny("LastOEMExceptionName"));
    std::vector<std::string> lines = RingLines();
    EXPECT_TRUE(HasLine(lines, "HandlingException = false"));
    EXPECT_TRUE(HasLine(lines, "ExceptionType = TransportExceptionNone"));
    EXPECT_TRUE(HasLine(lines, "ExceptionDevice = TransportExceptionDeviceNone"));
}

TEST_F(Api, OptionExportsRecordTheValuesTheyReadAndWrite) {
    std::string section = "Sec";
    std::string key = "Key";
    std::string value = "Val";
    std::vector<char> buffer(64);
    script->SetText("GetTransportInfo", "T1");
    script->SetText("GetGenericOption", "G1");
    script->SetText("GetDriverOption", "D1");
    script->SetText("GetInfo", "4.9.1.1");

    EXPECT_EQ(px.GetTransportInfo(Text(section), Text(key), buffer.data(), 64), 0);
    EXPECT_EQ(BufferText(buffer), "T1");
    EXPECT_EQ(px.GetTransportInfo(nullptr, nullptr, buffer.data(), 64), 0);
    EXPECT_TRUE(Called("GetTransportInfo(, )")) << "a null text reaches the driver as an empty text";
    EXPECT_EQ(px.GetGenericOption(nullptr, Text(key), buffer.data(), 64), 0);
    EXPECT_EQ(px.GetDriverOption(Text(section), Text(key), buffer.data(), 64), 0);
    EXPECT_EQ(BufferText(buffer), "D1");
    EXPECT_EQ(px.SetGenericOption(Text(section), Text(key), Text(value)), 0);
    EXPECT_EQ(px.SetGenericOption(nullptr, Text(key), nullptr), 0);
    script->SetAnswer("SetDriverOption", 0);
    EXPECT_EQ(px.SetDriverOption(Text(section), nullptr, Text(value)), 12);
    std::string versionSection = "Version";
    std::string pellixKey = "Pellix";
    EXPECT_EQ(px.GetInfo(versionSection.c_str(), pellixKey.c_str(), buffer.data(), 64), 0);
    EXPECT_EQ(BufferText(buffer), "4.9.1.1");

    std::vector<std::string> lines = RingLines();
    const char* records[] = {
        "  CPellixAPIClass::GetTransportInfo[Sec] Key = \"T1\"",
        "  CPellixAPIClass::GetTransportInfo[]  = \"T1\"",
        "  CPellixAPIClass::GetGenericOption[(null)] Key = \"G1\"",
        "  CPellixAPIClass::GetDriverOption[Sec] Key = \"D1\"",
        "  CPellixAPIClass::SetGenericOption[Sec] Key = \"Val\" PellixReturn_Success",
        "  CPellixAPIClass::SetGenericOption[] Key = \"\" PellixReturn_Success",
        "  CPellixAPIClass::SetDriverOption[Sec] (null) = \"Val\" PellixReturn_ErrorWritingToFile",
        "  [Version] Pellix = \"4.9.1.1\"",
    };
    for (const char* record : records)
        EXPECT_TRUE(HasLine(lines, record)) << record << "\n" << RingText();
}

TEST_F(Api, PluginDataFolderAndPassThroughProperties) {
    std::string folder = "/data/app";
    std::vector<char> buffer(64);
    EXPECT_EQ(px.SetPluginDataDirectory(Text(folder)), 0);
    EXPECT_EQ(px.GetPluginDataDirectory(buffer.data(), 64), 0);
    EXPECT_EQ(BufferText(buffer), "/data/app") << "the application's folder while ShutDown";
    EXPECT_TRUE(HasLine(RingLines(), "PluginDataDirectory = /data/app"));

    std::string name = "Status";
    script->SetText("GetPassthroughProperty", "Ready");
    EXPECT_EQ(px.GetPassthroughProperty(Text(name), buffer.data(), 64), 0);
    EXPECT_EQ(BufferText(buffer), "Ready");
    EXPECT_TRUE(Called("GetPassthroughProperty(Status)"));
    EXPECT_TRUE(HasLine(RingLines(), "PassthroughProperty = \"Ready\""));
    std::string value = "2";
    EXPECT_EQ(px.SetPassthroughProperty(Text(name), Text(value)), 0);
    EXPECT_TRUE(Called("SetPassthroughProperty(Status, 2)"));
}

// The driver behind the export writes no record here: every line in the ring would be the export's.
// (The real driver's entry record keeps the call's text; the shipped library's tests show that.)
TEST_F(Api, ThePassThroughCallExportWritesNoRecordOfItsOwn) {
    std::string call = "Unlock(s3cr3t-code)";
    script->SetText("CallPassthroughMethod", "MSD_OK");
    ClearRing();
    std::vector<char> buffer(64);
    EXPECT_EQ(px.CallPassthroughMethod(Text(call), buffer.data(), 64), 0);
    EXPECT_EQ(BufferText(buffer), "MSD_OK");
    EXPECT_TRUE(Called("CallPassthroughMethod(Unlock(s3cr3t-code))")) << "the driver gets the text as given";
    EXPECT_TRUE(RingLines().empty()) << "no entry, exit or value record:\n" << RingText();
    EXPECT_FALSE(HasLine(RingLines(), "s3cr3t")) << RingText();
    EXPECT_FALSE(HasLine(RingLines(), "CPellixAPIClass::CallPassthroughMethod"));
    EXPECT_EQ(px.CallPassthroughMethod(Text(call), buffer.data(), 3), 5);
    EXPECT_EQ(BufferText(buffer), "MS");
}

// ---------------------------------------------------------------------------------------------
// Logging exports

TEST_F(Api, SwitchingTheLogOffAndOnLosesTheRecordsInBetween) {
    char quiet[] = "quiet";
    char loud[] = "loud";
    ClearRing();
    EXPECT_EQ(px.EnableLogging(0), 0);
    EXPECT_EQ(px.WriteLogDebugMessage(quiet), 0);
    EXPECT_EQ(px.EnableLogging(7), 0);
    EXPECT_EQ(px.WriteLogErrorMessage(loud), 0);
    std::vector<std::string> lines = RingLines();
    EXPECT_TRUE(HasLine(lines, "-> CPellixAPIClass::EnableLogging(FALSE)"));
    EXPECT_FALSE(HasLine(lines, "<- CPellixAPIClass::EnableLogging(FALSE)"));
    EXPECT_FALSE(HasLine(lines, "APP DEBUG: quiet"));
    EXPECT_FALSE(HasLine(lines, "-> CPellixAPIClass::EnableLogging(TRUE)"));
    EXPECT_TRUE(HasLine(lines, "<- CPellixAPIClass::EnableLogging(TRUE) returned PellixReturn_Success"));
    EXPECT_TRUE(HasLine(lines, "APP ERROR: loud"));
}

TEST_F(Api, ShutDownWritesNoLogFileWhileLoggingToDiskIsOff) {
    ASSERT_EQ(px.ShutDown(), 0);
    EXPECT_FALSE(std::filesystem::exists(home() / ".Quandor/Logging/Logs"));
}

namespace {

class ApiLoggingToDisk : public ApiWithTestDriver {
protected:
    std::string ExtraLoggingSettings() const override { return "AutoLogToDiskEnabled=TRUE\n"; }
};

} // namespace

TEST_F(ApiLoggingToDisk, ShutDownWritesTheWholeRingIntoATimeStampedFileBelowDotQuandor) {
    char marker[] = "before shutdown";
    px.WriteLogDebugMessage(marker);
    script->SetAnswer("ShutDown", 0);
    EXPECT_EQ(px.ShutDown(), 2);
    EXPECT_TRUE(FilesIn(home() / ".Quandor/Logging/Logs").empty()) << "a refused shut-down writes no file";

    script->SetAnswer("ShutDown", 1);
    ASSERT_EQ(px.ShutDown(), 0);
    std::vector<std::filesystem::path> files = FilesIn(home() / ".Quandor/Logging/Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(Pellix-\d{8}-\d{6}-ShutDown\.log)")))
        << files[0];
    std::string text = ReadFile(files[0]);
    EXPECT_NE(text.find("APP DEBUG: before shutdown"), std::string::npos);
    EXPECT_NE(text.find("-> CPellixAPIClass::ShutDown()"), std::string::npos);
}

namespace {

class ApiLoggingToOwnFolder : public ApiWithTestDriver {
protected:
    std::string ExtraLoggingSettings() const override {
        return "AutoLogToDiskEnabled=true\nAutoLogToDiskPath=" + (home() / "mine").string() + "\n";
    }
};

} // namespace

TEST_F(ApiLoggingToOwnFolder, ShutDownWritesItsFileIntoTheFolderTheLoggingIniNames) {
    ASSERT_EQ(px.ShutDown(), 0);
    EXPECT_EQ(FilesIn(home() / "mine").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(home() / ".Quandor/Logging/Logs"));
}
