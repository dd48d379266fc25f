// The host callback table seen from a plug-in: raw calls through the addresses that
// GetPellixFunction hands out, forwarded by the registered holder to its target.

#include "HostTestSupport.h"
#include "PluginCInterface/PellixCInterface.h"
#include "PluginCInterface/PluginCInterfaceWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

using namespace pellix::test;
namespace HC = QDR::PluginCInterface::HostCallback;
using QDR::PluginCInterface::FunctionRetType;

namespace {

template <typename T> T Callback(const char* name) { return reinterpret_cast<T>(GetPellixFunction(name)); }
#define CB(name) Callback<HC::name>(#name)

const std::vector<std::string> AllCallbackNames = {
    "PluginInitializationComplete", "RequestPluginDisconnect", "SendPassThroughMessage", "GetPellixDeviceState",
    "InitializingDevices", "DevicesInitialized", "DeviceConnected", "DeviceDisconnected", "ReadyToChangeOptions",
    "OptionsEnabled", "DeviceIsIdle", "ButtonPushed", "StartedExceptionHandling", "EndedExceptionHandling",
    "UseBatchEndorseMode", "UseCurrentItemEndorseMode", "UseNextItemEndorseMode", "FeedingStopped", "NewItem",
    "NewImage", "EndOfUpstreamData", "ItemSuspended", "ItemFinished", "GetDriverOptionsFileName",
    "GetGenericOptionsFileName", "GetTransportInfoFileName", "NewItemEx", "SetItemReference", "GetItemReference",
    "UsePluginDefinedEndorsementMode", "RequestItemEndorsement", "GetPellixAppID", "SendOEMLoggingMessage",
    "OemCleaningModeFinished", "PellixCleaningBeginning", "ReleaseMemory"};

constexpr long long NoResult = -1;

// A file-name query as a plug-in makes it: the text it gets is handed back to the host.
long long QueryFileName(HC::GetDriverOptionsFileName query, std::string* text = nullptr) {
    char* name = nullptr;
    long long result = query(&name);
    if (text)
        *text = name ? name : "(none)";
    CB(ReleaseMemory)(name);
    return result;
}

// One valid call of each callback, what the target must receive, what the plug-in must get back,
// and whether a call without a registered holder is reported.
struct CallbackCase {
    const char* name;
    std::function<long long()> call;
    std::vector<std::string> expectedCalls;
    long long expectedResult;
    bool reportedWithoutHolder;
    bool answersWithoutTarget = false; // the file-name texts are handed out even then
};

unsigned char g_Image[4] = {1, 2, 3, 4};

std::vector<CallbackCase> ValidCalls() {
    return {
        {"PluginInitializationComplete", [] { CB(PluginInitializationComplete)(1); return NoResult; },
         {"PluginInitializationComplete(true)"}, NoResult, false},
        {"PluginInitializationComplete", [] { CB(PluginInitializationComplete)(2); return NoResult; },
         {"PluginInitializationComplete(false)"}, NoResult, false},
        {"RequestPluginDisconnect", [] { CB(RequestPluginDisconnect)(); return NoResult; },
         {"RequestPluginDisconnect()"}, NoResult, false},
        {"SendPassThroughMessage", [] { CB(SendPassThroughMessage)("D1", "<P/>"); return NoResult; },
         {"SendPassThroughMessage(D1, <P/>)"}, NoResult, false},
        {"GetPellixDeviceState", [] { return (long long)CB(GetPellixDeviceState)("D1"); },
         {"GetPellixDeviceState(D1)"}, DeviceState_Idle, true},
        {"InitializingDevices", [] { CB(InitializingDevices)(); return NoResult; }, {"InitializingDevices()"},
         NoResult, false},
        {"DevicesInitialized", [] { CB(DevicesInitialized)(); return NoResult; }, {"DevicesInitialized()"},
         NoResult, false},
        {"DeviceConnected", [] { CB(DeviceConnected)("D1"); return NoResult; }, {"DeviceConnected(D1)"}, NoResult,
         false},
        {"DeviceDisconnected", [] { CB(DeviceDisconnected)("D1"); return NoResult; }, {"DeviceDisconnected(D1)"},
         NoResult, false},
        {"ReadyToChangeOptions", [] { return (long long)CB(ReadyToChangeOptions)("D1"); },
         {"ReadyToChangeOptions(D1)"}, 1, true},
        {"OptionsEnabled", [] { return (long long)CB(OptionsEnabled)("D1"); }, {"OptionsEnabled(D1)"}, 1, true},
        {"DeviceIsIdle", [] { CB(DeviceIsIdle)("D1"); return NoResult; }, {"DeviceIsIdle(D1)"}, NoResult, false},
        {"ButtonPushed", [] { CB(ButtonPushed)("D1", 3); return NoResult; }, {"ButtonPushed(D1, 3)"}, NoResult,
         false},
        {"StartedExceptionHandling", [] { CB(StartedExceptionHandling)("D1", "<Exception/>"); return NoResult; },
         {"StartedExceptionHandling(D1, <Exception/>)"}, NoResult, false},
        {"EndedExceptionHandling", [] { CB(EndedExceptionHandling)("D1"); return NoResult; },
         {"EndedExceptionHandling(D1)"}, NoResult, false},
        {"UseBatchEndorseMode", [] { return (long long)CB(UseBatchEndorseMode)("D1", 1); },
         {"UseBatchEndorseMode(D1, 1)"}, 1, true},
        {"UseCurrentItemEndorseMode", [] { return (long long)CB(UseCurrentItemEndorseMode)("D1", 0); },
         {"UseCurrentItemEndorseMode(D1, 0)"}, 1, true},
        {"UseNextItemEndorseMode", [] { return (long long)CB(UseNextItemEndorseMode)("D1", 1, 1); },
         {"UseNextItemEndorseMode(D1, 1, true)"}, 1, true},
        {"UseNextItemEndorseMode", [] { return (long long)CB(UseNextItemEndorseMode)("D1", 0, 2); },
         {"UseNextItemEndorseMode(D1, 0, false)"}, 1, true},
        {"FeedingStopped", [] { CB(FeedingStopped)("D1", 5, 4); return NoResult; }, {"FeedingStopped(D1, 5, 4)"},
         NoResult, true},
        {"NewItem", [] { CB(NewItem)("D1", 7); return NoResult; }, {"NewItem(D1, 7)"}, NoResult, true},
        {"NewImage", [] { CB(NewImage)("D1", g_Image, 4, "<NewImage/>"); return NoResult; },
         {"NewImage(D1, 4, sum 10, <NewImage/>)"}, NoResult, false},
        {"EndOfUpstreamData", [] { CB(EndOfUpstreamData)("D1", "<ItemUpstreamData/>"); return NoResult; },
         {"EndOfUpstreamData(D1, <ItemUpstreamData/>)"}, NoResult, false},
        {"ItemSuspended", [] { CB(ItemSuspended)("D1", 7); return NoResult; }, {"ItemSuspended(D1, 7)"}, NoResult,
         false},
        {"ItemFinished", [] { CB(ItemFinished)("D1", "<ItemFinishedData/>"); return NoResult; },
         {"ItemFinished(D1, <ItemFinishedData/>)"}, NoResult, false},
        {"GetDriverOptionsFileName", [] { return QueryFileName(CB(GetDriverOptionsFileName)); },
         {"GetDriverOptionsFileName()"}, 1, false, true},
        {"GetGenericOptionsFileName", [] { return QueryFileName(CB(GetGenericOptionsFileName)); },
         {"GetGenericOptionsFileName()"}, 1, false, true},
        {"GetTransportInfoFileName", [] { return QueryFileName(CB(GetTransportInfoFileName)); },
         {"GetTransportInfoFileName()"}, 1, false, true},
        {"NewItemEx", [] { CB(NewItemEx)("D1", "<NewItemData/>"); return NoResult; },
         {"NewItemEx(D1, <NewItemData/>)"}, NoResult, false},
        {"SetItemReference", [] { return (long long)CB(SetItemReference)("D1", reinterpret_cast<void*>(0x55), 9); },
         {"SetItemReference(D1, 0x0000000000000055, 9)"}, 1, false},
        {"GetItemReference",
         [] {
             void* reference = reinterpret_cast<void*>(0x77);
             return (long long)CB(GetItemReference)("D1", &reference, 9);
         },
         {"GetItemReference(D1, 0x0000000000000077, 9)"}, 1, false},
        {"UsePluginDefinedEndorsementMode",
         [] { return (long long)CB(UsePluginDefinedEndorsementMode)("D1", 0, "<E/>"); },
         {"UsePluginDefinedEndorsementMode(D1, 0, <E/>)"}, 1, false},
        {"RequestItemEndorsement", [] { return (long long)CB(RequestItemEndorsement)("D1", 1, "<E/>"); },
         {"RequestItemEndorsement(D1, 1, <E/>)"}, 1, false},
        {"GetPellixAppID",
         [] {
             int32_t id = -5;
             return (long long)CB(GetPellixAppID)("D1", 9, &id);
         },
         {"GetPellixAppID(D1, 9, 0)"}, 1, false},
        {"SendOEMLoggingMessage", [] { return (long long)CB(SendOEMLoggingMessage)("50%d done %s%n"); },
         {"SendOEMLoggingMessage(50%d done %s%n)"}, 1, false},
        {"OemCleaningModeFinished", [] { return (long long)CB(OemCleaningModeFinished)("D1", 1); },
         {"OemCleaningModeFinished(D1, true)"}, 1, true},
        {"OemCleaningModeFinished", [] { return (long long)CB(OemCleaningModeFinished)("D1", 2); },
         {"OemCleaningModeFinished(D1, false)"}, 1, true},
        {"PellixCleaningBeginning", [] { CB(PellixCleaningBeginning)(); return NoResult; },
         {"PellixCleaningBeginning()"}, NoResult, true},
    };
}

class HostCallbackTable : public HostTest {};

} // namespace

TEST_F(HostCallbackTable, GivesEachOfTheThirtySixNamesItsOwnStableCallback) {
    std::set<FunctionRetType> seen;
    for (const std::string& name : AllCallbackNames) {
        FunctionRetType callback = GetPellixFunction(name.c_str());
        ASSERT_NE(callback, nullptr) << name;
        EXPECT_EQ(callback, GetPellixFunction(name.c_str())) << name;
        seen.insert(callback);
    }
    EXPECT_EQ(seen.size(), 36u);
    EXPECT_TRUE(m_Log.Has("-> GetPellixFunction(NewItem)")) << m_Log.Dump();
    std::string exit = "<- GetPellixFunction(NewItem) returned " + RecordAddress(reinterpret_cast<const void*>(
                                                                        GetPellixFunction("NewItem")));
    EXPECT_TRUE(m_Log.Has(exit)) << m_Log.Dump();
}

TEST_F(HostCallbackTable, AnswersNullForNamesThatAreNotExactlyACallback) {
    const char* names[] = {"newitem", "NEWITEM", "NewItem ", " NewItem", "", "InitializeDll",
                           "SetPellixMethodFunctionPtr", "GetPellixFunction", "ReleaseMemory2"};
    for (const char* name : names) {
        EXPECT_EQ(GetPellixFunction(name), nullptr) << "'" << name << "'";
        EXPECT_TRUE(m_Log.Has(std::string("<- GetPellixFunction(") + name + ") returned (nullptr)")) << name;
    }
    EXPECT_EQ(GetPellixFunction(nullptr), nullptr);
    EXPECT_TRUE(m_Log.Has("-> GetPellixFunction((null))")) << m_Log.Dump();
    EXPECT_TRUE(m_Log.Has("<- GetPellixFunction((null)) returned (nullptr)")) << m_Log.Dump();
}

TEST_F(HostCallbackTable, EveryCallbackReachesTheTargetWithConvertedArguments) {
    RecordingTarget target;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&target);
    for (const CallbackCase& row : ValidCalls()) {
        target.ClearCalls();
        EXPECT_EQ(row.call(), row.expectedResult) << row.expectedCalls[0];
        EXPECT_EQ(target.Calls(), row.expectedCalls);
    }
}

TEST_F(HostCallbackTable, WithoutARegisteredHolderCallbacksDoNothingAndOnlySomeReportIt) {
    for (const CallbackCase& row : ValidCalls()) {
        m_Log.Clear();
        long long result = row.call();
        EXPECT_EQ(result, row.expectedResult == NoResult ? NoResult : 0) << row.name;
        EXPECT_EQ(m_Log.Has("ERROR: CinterfaceWrapper is nullptr"), row.reportedWithoutHolder)
            << row.name << "\n"
            << m_Log.Dump();
    }
}

TEST_F(HostCallbackTable, NullPointersFromThePluginAreRefusedWithTheirOwnLine) {
    struct NullCase {
        const char* label;
        std::function<long long()> call;
        const char* message;
    };
    const NullCase cases[] = {
        {"SendPassThroughMessage id", [] { CB(SendPassThroughMessage)(nullptr, "<P/>"); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"SendPassThroughMessage xml", [] { CB(SendPassThroughMessage)("D1", nullptr); return 0LL; }, "ERROR: XML is nullptr"},
        {"GetPellixDeviceState", [] { return (long long)CB(GetPellixDeviceState)(nullptr); }, "ERROR: DeviceId is nullptr"},
        {"DeviceConnected", [] { CB(DeviceConnected)(nullptr); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"DeviceDisconnected", [] { CB(DeviceDisconnected)(nullptr); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"ReadyToChangeOptions", [] { return (long long)CB(ReadyToChangeOptions)(nullptr); }, "ERROR: DeviceId is nullptr"},
        {"OptionsEnabled", [] { return (long long)CB(OptionsEnabled)(nullptr); }, "ERROR: DeviceId is nullptr"},
        {"DeviceIsIdle", [] { CB(DeviceIsIdle)(nullptr); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"ButtonPushed", [] { CB(ButtonPushed)(nullptr, 1); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"StartedExceptionHandling both", [] { CB(StartedExceptionHandling)(nullptr, nullptr); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"StartedExceptionHandling xml", [] { CB(StartedExceptionHandling)("D1", nullptr); return 0LL; }, "ERROR: XML is nullptr"},
        {"EndedExceptionHandling", [] { CB(EndedExceptionHandling)(nullptr); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"UseBatchEndorseMode", [] { return (long long)CB(UseBatchEndorseMode)(nullptr, 0); }, "ERROR: DeviceId is nullptr"},
        {"UseCurrentItemEndorseMode", [] { return (long long)CB(UseCurrentItemEndorseMode)(nullptr, 0); }, "ERROR: DeviceId is nullptr"},
        {"UseNextItemEndorseMode", [] { return (long long)CB(UseNextItemEndorseMode)(nullptr, 0, 1); }, "ERROR: DeviceId is nullptr"},
        {"FeedingStopped", [] { CB(FeedingStopped)(nullptr, 0, 0); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"NewItem", [] { CB(NewItem)(nullptr, 1); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"NewImage id", [] { CB(NewImage)(nullptr, g_Image, 4, "<I/>"); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"NewImage xml", [] { CB(NewImage)("D1", g_Image, 4, nullptr); return 0LL; }, "ERROR: XML is nullptr"},
        {"EndOfUpstreamData id", [] { CB(EndOfUpstreamData)(nullptr, "<U/>"); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"EndOfUpstreamData xml", [] { CB(EndOfUpstreamData)("D1", nullptr); return 0LL; }, "ERROR: XML is nullptr"},
        {"ItemSuspended", [] { CB(ItemSuspended)(nullptr, 1); return 0LL; }, "ERROR: DeviceId is nullptr"},
        {"ItemFinished xml", [] { CB(ItemFinished)("D1", nullptr); return 0LL; }, "ERROR: XML is nullptr"},
        {"NewItemEx xml", [] { CB(NewItemEx)("D1", nullptr); return 0LL; }, "ERROR: XML is nullptr"},
        {"SetItemReference", [] { return (long long)CB(SetItemReference)(nullptr, nullptr, 1); }, "ERROR: DeviceId is nullptr"},
        {"GetItemReference id", [] { void* r = nullptr; return (long long)CB(GetItemReference)(nullptr, &r, 1); }, "ERROR: DeviceId is nullptr"},
        {"GetItemReference out", [] { return (long long)CB(GetItemReference)("D1", nullptr, 1); }, "ERROR: data is nullptr"},
        {"UsePluginDefinedEndorsementMode xml", [] { return (long long)CB(UsePluginDefinedEndorsementMode)("D1", 0, nullptr); }, "ERROR: XML is nullptr"},
        {"RequestItemEndorsement xml", [] { return (long long)CB(RequestItemEndorsement)("D1", 0, nullptr); }, "ERROR: XML is nullptr"},
        {"GetPellixAppID id", [] { int32_t a = 0; return (long long)CB(GetPellixAppID)(nullptr, 1, &a); }, "ERROR: DeviceId is nullptr"},
        {"GetPellixAppID out", [] { return (long long)CB(GetPellixAppID)("D1", 1, nullptr); }, "ERROR: ApplicationId is nullptr"},
        {"SendOEMLoggingMessage", [] { return (long long)CB(SendOEMLoggingMessage)(nullptr); }, "ERROR: str is nullptr"},
        {"OemCleaningModeFinished", [] { return (long long)CB(OemCleaningModeFinished)(nullptr, 1); }, "ERROR: DeviceId is nullptr"},
        {"GetDriverOptionsFileName", [] { return (long long)CB(GetDriverOptionsFileName)(nullptr); }, "ERROR: str is nullptr"},
        {"GetGenericOptionsFileName", [] { return (long long)CB(GetGenericOptionsFileName)(nullptr); }, "ERROR: str is nullptr"},
        {"GetTransportInfoFileName", [] { return (long long)CB(GetTransportInfoFileName)(nullptr); }, "ERROR: str is nullptr"},
    };
    const std::vector<std::string> messages = {"ERROR: DeviceId is nullptr", "ERROR: XML is nullptr",
                                               "ERROR: data is nullptr", "ERROR: ApplicationId is nullptr",
                                               "ERROR: str is nullptr"};
    RecordingTarget target;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&target);
    for (const NullCase& row : cases) {
        m_Log.Clear();
        EXPECT_EQ(row.call(), 0) << row.label;
        for (const std::string& message : messages)
            EXPECT_EQ(m_Log.Count(message), message == row.message ? 1u : 0u) << row.label << ": " << message;
    }
    EXPECT_TRUE(target.Calls().empty());
}

TEST_F(HostCallbackTable, BooleanAnswersOfTheTargetReachThePluginAsOneOrZero) {
    const std::vector<std::pair<const char*, std::function<long long()>>> queries = {
        {"ReadyToChangeOptions", [] { return (long long)CB(ReadyToChangeOptions)("D1"); }},
        {"OptionsEnabled", [] { return (long long)CB(OptionsEnabled)("D1"); }},
        {"UseBatchEndorseMode", [] { return (long long)CB(UseBatchEndorseMode)("D1", 0); }},
        {"UseCurrentItemEndorseMode", [] { return (long long)CB(UseCurrentItemEndorseMode)("D1", 0); }},
        {"UseNextItemEndorseMode", [] { return (long long)CB(UseNextItemEndorseMode)("D1", 0, 1); }},
        {"SetItemReference", [] { return (long long)CB(SetItemReference)("D1", nullptr, 1); }},
        {"GetItemReference", [] { void* r = nullptr; return (long long)CB(GetItemReference)("D1", &r, 1); }},
        {"UsePluginDefinedEndorsementMode", [] { return (long long)CB(UsePluginDefinedEndorsementMode)("D1", 0, "<E/>"); }},
        {"RequestItemEndorsement", [] { return (long long)CB(RequestItemEndorsement)("D1", 0, "<E/>"); }},
        {"GetPellixAppID", [] { int32_t id = 0; return (long long)CB(GetPellixAppID)("D1", 1, &id); }},
        {"SendOEMLoggingMessage", [] { return (long long)CB(SendOEMLoggingMessage)("line"); }},
        {"OemCleaningModeFinished", [] { return (long long)CB(OemCleaningModeFinished)("D1", 1); }},
    };
    RecordingTarget target;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&target);
    for (bool answer : {true, false}) {
        for (const auto& [operation, query] : queries) {
            target.SetAnswer(operation, answer);
            EXPECT_EQ(query(), answer ? 1 : 0) << operation;
        }
    }
}

TEST_F(HostCallbackTable, FileNameTextsAreTheHostsAndGoBackThroughItsReleaseMemory) {
    RecordingTarget target;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&target);
    const HC::GetDriverOptionsFileName queries[] = {CB(GetDriverOptionsFileName), CB(GetGenericOptionsFileName),
                                                    CB(GetTransportInfoFileName)};
    for (const std::string& path : {std::string("/home/u/.Quandor/Pellix/Scanner_Plug-ins/DriverOptions.ini"),
                                    std::string()}) {
        target.fileName = path;
        for (auto query : queries) {
            std::string text;
            EXPECT_EQ(QueryFileName(query, &text), 1);
            EXPECT_EQ(text, path);
        }
    }
}

// The holder's answer is not the plug-in's: the plug-in always gets a text of its own to give back.
TEST_F(HostCallbackTable, AFailedFileNameQueryStillHandsOutATextAndAnswersOne) {
    RecordingTarget target;
    target.fileName = "/data/Generic.ini";
    target.SetAnswer("GetGenericOptionsFileName", false);
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&target);
    std::string text;
    EXPECT_EQ(QueryFileName(CB(GetGenericOptionsFileName), &text), 1);
    EXPECT_EQ(text, "/data/Generic.ini");

    // Without a target the text is one zero byte.
    holder.SetupPellixCInterface(nullptr);
    const HC::GetDriverOptionsFileName queries[] = {CB(GetDriverOptionsFileName),
                                                    CB(GetGenericOptionsFileName),
                                                    CB(GetTransportInfoFileName)};
    for (auto query : queries) {
        m_Log.Clear();
        char* name = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(query(&name), 1);
        ASSERT_NE(name, reinterpret_cast<char*>(0x1));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name[0], '\0');
        EXPECT_EQ(CB(ReleaseMemory)(name), 1);
        EXPECT_TRUE(m_Log.Has("ERROR: m_XptDriver is nullptr")) << m_Log.Dump();
    }
}

TEST_F(HostCallbackTable, ReleaseMemoryNeedsNoHolderAndTakesNull) {
    char* text = new char[8]();
    EXPECT_EQ(CB(ReleaseMemory)(text), 1);
    EXPECT_EQ(CB(ReleaseMemory)(nullptr), 1);
    EXPECT_TRUE(m_Log.Has("<- QDR::PellixInterface::ReleaseMemory(0x0000000000000000) returned 1")) << m_Log.Dump();
}

TEST_F(HostCallbackTable, ItemQueriesWriteStraightIntoThePluginsVariables) {
    RecordingTarget target;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&target);

    void* reference = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(CB(GetItemReference)("D1", &reference, 3), 1);
    EXPECT_EQ(reference, target.reference);

    int32_t id = -5;
    EXPECT_EQ(CB(GetPellixAppID)("D1", 3, &id), 1);
    EXPECT_EQ(id, 4711);
    EXPECT_TRUE(m_Log.Has("ApplicationId = 4711")) << m_Log.Dump();

    // An item the target does not know: it answers false and writes nothing, the plug-in gets 0.
    target.writeApplicationId = false;
    target.SetAnswer("GetPellixAppID", false);
    id = -5;
    EXPECT_EQ(CB(GetPellixAppID)("D1", 99, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(m_Log.Has("ApplicationId = 0")) << m_Log.Dump();
}

TEST_F(HostCallbackTable, CallbacksAndForwardersLogTheirOwnArguments) {
    RecordingTarget target;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&target);
    struct LogCase {
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    void* reference = reinterpret_cast<void*>(0x77);
    int32_t id = -5;
    const LogCase cases[] = {
        {[] { CB(NewItem)("D1", 7); },
         {"-> QDR::PellixInterface::NewItem(D1, 7)", "-> PluginCInterfaceWrapper::NewItem(D1, 7)"}},
        {[] { CB(ItemFinished)("D1", "<F/>"); },
         {"-> QDR::PellixInterface::ItemFinished(D1, ...)", "-> PluginCInterfaceWrapper::ItemFinished(D1, ...)"}},
        {[] { CB(PluginInitializationComplete)(1); },
         {"-> QDR::PellixInterface::PluginInitializationComplete(true)",
          "-> PluginCInterfaceWrapper::PluginInitializationComplete()"}},
        {[] { CB(SendPassThroughMessage)("D1", "<P/>"); },
         {"-> QDR::PellixInterface::SendPassThroughMessage()",
          "-> PluginCInterfaceWrapper::SendPassThroughMessage(D1, ...)"}},
        {[] { CB(GetPellixDeviceState)("D1"); },
         {"-> QDR::PellixInterface::GetPellixDeviceState()", "-> PluginCInterfaceWrapper::GetPellixDeviceState(D1)"}},
        {[] { CB(SetItemReference)("D1", reinterpret_cast<void*>(0x55), 9); },
         {"-> QDR::PellixInterface::SetItemReference(D1, 0x0000000000000055, 9)",
          "-> PluginCInterfaceWrapper::SetItemReference(0x0000000000000055, 9)",
          "<- QDR::PellixInterface::SetItemReference(D1, 0x0000000000000055, 9) returned 1"}},
        {[&] { CB(GetItemReference)("D1", &reference, 9); },
         {"-> QDR::PellixInterface::GetItemReference(D1, ..., 9)",
          "-> PluginCInterfaceWrapper::GetItemReference(0x0000000000000077, 9)"}},
        {[&] { CB(GetPellixAppID)("D1", 9, &id); },
         {"-> QDR::PellixInterface::GetPellixAppID(D1, 9, " + RecordAddress(&id) + ")",
          "-> PluginCInterfaceWrapper::GetPellixAppID(9, 0)"}},
        {[] { QueryFileName(CB(GetTransportInfoFileName)); },
         {"-> QDR::PellixInterface::GetTransportInfoFileName(...)",
          "-> PluginCInterfaceWrapper::GetTransportInfoFileName()"}},
        {[] { CB(DeviceConnected)(nullptr); }, {"-> QDR::PellixInterface::DeviceConnected((null))"}},
        {[] { CB(ButtonPushed)("D1", 3); },
         {"-> QDR::PellixInterface::ButtonPushed(D1, ButtonType_StartStop)",
          "-> PluginCInterfaceWrapper::ButtonPushed(D1)"}},
        {[] { CB(FeedingStopped)("D1", 5, 4); },
         {"-> QDR::PellixInterface::FeedingStopped(D1, FeedSourceCardMSR, FeedStopRequested)",
          "-> PluginCInterfaceWrapper::FeedingStopped(D1, FeedSourceCardMSR, FeedStopRequested)"}},
        {[] { CB(UseNextItemEndorseMode)("D1", 1, 2); },
         {"-> QDR::PellixInterface::UseNextItemEndorseMode(D1, TransportRear, false)",
          "<- PluginCInterfaceWrapper::UseNextItemEndorseMode(D1, TransportRear, false) returned true"}},
    };
    for (const LogCase& row : cases) {
        m_Log.Clear();
        row.call();
        for (const std::string& line : row.lines)
            EXPECT_TRUE(m_Log.Has(line)) << line << "\n" << m_Log.Dump();
    }

    // The OEM line is no call: nothing of it is logged, and it reaches the target unformatted.
    auto oemLine = CB(SendOEMLoggingMessage);
    m_Log.Clear();
    target.ClearCalls();
    oemLine("50%d done");
    EXPECT_TRUE(m_Log.Texts().empty()) << m_Log.Dump();
    EXPECT_EQ(target.Calls(), std::vector<std::string>{"SendOEMLoggingMessage(50%d done)"});
}

TEST_F(HostCallbackTable, WithoutATargetTheHolderReportsItAndGivesFailureValues) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(nullptr);
    EXPECT_TRUE(m_Log.Has("returning driver = 0x0000000000000000 address loaded false")) << m_Log.Dump();
    for (const CallbackCase& row : ValidCalls()) {
        m_Log.Clear();
        long long result = row.call();
        long long failure = row.expectedResult == NoResult ? NoResult : 0;
        EXPECT_EQ(result, row.answersWithoutTarget ? row.expectedResult : failure) << row.name;
        EXPECT_EQ(m_Log.Count("ERROR: m_XptDriver is nullptr"), 1u) << row.name << "\n" << m_Log.Dump();
    }
}

TEST_F(HostCallbackTable, ASecondSetupSendsLaterCallsToTheNewTarget) {
    RecordingTarget first, second;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&first);
    CB(NewItem)("D1", 1);
    holder.SetupPellixCInterface(&second);
    CB(NewItem)("D1", 2);
    EXPECT_EQ(first.Calls(), std::vector<std::string>{"NewItem(D1, 1)"});
    EXPECT_EQ(second.Calls(), std::vector<std::string>{"NewItem(D1, 2)"});
}

TEST_F(HostCallbackTable, ADestroyedHolderIsNoLongerReachable) {
    RecordingTarget target;
    {
        PluginCInterfaceWrapper holder(m_Log.Logger());
        holder.SetupPellixCInterface(&target);
    }
    m_Log.Clear();
    EXPECT_EQ(CB(ReadyToChangeOptions)("D1"), 0);
    EXPECT_TRUE(m_Log.Has("ERROR: CinterfaceWrapper is nullptr")) << m_Log.Dump();
    EXPECT_TRUE(target.Calls().empty());

    // Only the registered holder clears the registration when it goes.
    RecordingTarget later;
    auto older = std::make_unique<PluginCInterfaceWrapper>(m_Log.Logger());
    PluginCInterfaceWrapper newer(m_Log.Logger());
    newer.SetupPellixCInterface(&later);
    older.reset();
    EXPECT_EQ(CB(ReadyToChangeOptions)("D1"), 1);
    EXPECT_EQ(later.Calls(), std::vector<std::string>{"ReadyToChangeOptions(D1)"});
}

TEST_F(HostCallbackTable, CallbacksFromManyThreadsEachReachOneTargetWhileTargetsChange) {
    RecordingTarget first, second;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    holder.SetupPellixCInterface(&first);
    constexpr int Threads = 4, CallsPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < CallsPerThread; ++i)
                CB(DeviceIsIdle)("D1");
        });
    }
    for (int i = 0; i < 100; ++i)
        holder.SetupPellixCInterface(i % 2 ? &first : &second);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(first.Calls().size() + second.Calls().size(), size_t(Threads * CallsPerThread));
}

TEST_F(HostCallbackTable, DestroyingTheHolderWhileCallbacksRunLeavesThemOnTheNoHolderPath) {
    RecordingTarget target;
    auto holder = std::make_unique<PluginCInterfaceWrapper>(m_Log.Logger());
    holder->SetupPellixCInterface(&target);
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                if (CB(OptionsEnabled)("D1") == 0)
                    ++refused;
            }
        });
    }
    auto waitUntil = [](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    };
    EXPECT_TRUE(waitUntil([&] { return target.Calls().size() >= 100; }));
    holder.reset();
    size_t reachedTarget = target.Calls().size();
    long refusedAfter = refused.load();
    EXPECT_TRUE(waitUntil([&] { return refused.load() >= refusedAfter + 100; }));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(target.Calls().size(), reachedTarget);
}
