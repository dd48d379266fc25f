// The pass-through methods as the core calls them: through the bundle's entry point with a request
// document, answered through the host's SendPassThroughMessage with the request and its return
// value, over the front library's double. Each row gives the method (in any letter case), its
// arguments, the answer, and the front-library call made or not made.

#include "TolvanBundleFixture.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <optional>
#include <thread>

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

struct Row {
    const char* method;
    std::vector<std::string> args = {};
    std::string answer = "";
    // The front-library function the method calls ("" none), and whether it is called.
    const char* function = "";
    bool called = true;
    int numberOfArgs = -1; // -1: the count of args
    int itemNumber = 0;    // 0: no ItemNumber element
    std::function<void(StandInControl&)> setUp = nullptr;
    // A part of the call's line in the double's call list.
    std::string callText = "";
};

std::string Request(const Row& row) {
    XmlFileInfo document;
    std::string path;
    document.AddContainer("PassThroughCall", path);
    const int count = row.numberOfArgs < 0 ? static_cast<int>(row.args.size()) : row.numberOfArgs;
    document.AddValueTranslated(path, "NumberOfArgs", std::to_string(count), true);
    document.AddValueTranslated(path, "Method", row.method, true);
    if (row.itemNumber != 0)
        document.AddValueTranslated(path, "ItemNumber", std::to_string(row.itemNumber), true);
    for (size_t i = 0; i < row.args.size(); ++i)
        document.AddValueTranslated(path, "Arg" + std::to_string(i + 1), row.args[i], true);
    std::string xml;
    document.Write(xml);
    return xml;
}

class PassThrough : public TolvanBundleTest {
protected:
    void Start(const std::string& serial, int32_t type) {
        setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
        Prepare();
        m_Control.AddListEntry(serial, type);
        m_Serial = serial;
        StartToConnected();
    }

    // The answer document, or nothing when none was sent.
    std::optional<std::string> Send(const std::string& deviceId, const std::string& xml) {
        m_Host.ClearCalls();
        m_Bundle->ReceivePassThroughMessage(deviceId.c_str(), xml.c_str());
        const auto calls = m_Host.Calls("SendPassThroughMessage");
        if (calls.empty())
            return std::nullopt;
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].deviceId, deviceId);
        return calls[0].xml;
    }

    static std::string Return(const std::string& answer) {
        XmlFileInfo document;
        document.Read(answer);
        EXPECT_TRUE(document.PathExists("/PassThroughReturn/Return")) << answer;
        return document.GetValue("/PassThroughReturn/Return", true);
    }

    void Check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.method) + (row.args.empty() ? "" : " " + row.args[0]) + " -> " + row.answer);
            if (row.setUp)
                row.setUp(m_Control);
            const int before = *row.function ? m_Control.CallCount(row.function) : 0;
            const size_t textBefore = m_Control.CallText().size();
            const auto answer = Send(m_Serial, Request(row));
            ASSERT_TRUE(answer.has_value()) << "no answer";
            EXPECT_EQ(Return(*answer), row.answer);
            if (*row.function) {
                EXPECT_EQ(m_Control.CallCount(row.function) - before, row.called ? 1 : 0) << row.function;
            }
            if (!row.callText.empty()) {
                EXPECT_NE(m_Control.CallText().find(row.callText, textBefore), std::string::npos) << m_Control.CallText();
            }
            // Back to the double's defaults for the next row.
            for (const char* function : {"GetSorterError", "ResetPrinterDropsCounter", "ReadPrinterDropsCounter",
                                         "ResetHistoricalCounter", "SetImageAdjustment", "SetSorterParameter",
                                         "GetFullPocketStatus", "SetMaxDPM", "GetDeviceParameters"})
                m_Control.SetResult(function, -1);
        }
    }

    std::string m_Serial;
};

auto Value(const char* function, uint64_t value) {
    return [=](StandInControl& c) { c.SetValue(function, value); };
}
auto Fail(const char* function) {
    return [=](StandInControl& c) { c.SetResult(function, SKAPI_ERR_INTERNAL); };
}
auto Text(const char* which, const char* text) {
    return [=](StandInControl& c) { c.SetText(which, text); };
}

TEST_F(PassThrough, AScryonXAnswersEveryMethodAsItsRowSays) {
    Start("SX00000001", 0);
    // The double keeps the record the device was last given.
    DeviceParameters parameters{};
    parameters.bMICREnable = 1;
    parameters.nMICRFont = 3;
    parameters.bMICRSaveSamples = 1;
    parameters.nMICRSpaces = 2;
    parameters.cRejectSymbol = '?';
    parameters.ImagePropertiesFront1 = {1, 0, 200, 1, 128};
    parameters.ImagePropertiesRear2 = {4, 1, 100, 8, 0};
    parameters.SnippetProperties[1] = {1, 1, {10, 20, 30, 40, 0, 2, 3, 1}};
    parameters.bPrintEnable = 1;
    parameters.bOneDoc = 1;
    parameters.nFeedingMode = 2;
    auto setParameters = reinterpret_cast<SKAPI_SetDeviceParameters_fn>(dlsym(m_Control.handle, "SetDeviceParameters"));
    ASSERT_NE(setParameters, nullptr);
    ASSERT_EQ(setParameters(1, parameters), 0u);
    const std::string zeroSnippet = "0,0,0,0,0,0,0,0,0,0";
    std::string snippets = zeroSnippet + ";1,1,10,20,30,40,0,2,3,1";
    for (int i = 2; i < 10; ++i)
        snippets += ";" + zeroSnippet;

    const LogMark mark = Mark();
    Check({
        {"GetSorterError", {}, "ERR_OPENED_COVER - 1", "GetSorterError", true, -1, 0, Value("GetSorterError", 0x000E0100)},
        {"GETSORTERERROR", {}, "ERR_DOC_LOST - 1", "GetSorterError", true, -1, 0, Value("GetSorterError", 0x000D0105)},
        {"getSorterError", {}, "ERR_NONE - 0", "GetSorterError", true, -1, 0, Value("GetSorterError", 0)},
        {"GetSorterError", {}, "ERROR: Couldn't retrieve sorter error info", "GetSorterError", true, -1, 0,
         Fail("GetSorterError")},
        {"GetPrinterCartridgeInfo", {}, "true", "GetPrinterCartridgeInfo", true, -1, 0,
         Value("GetPrinterCartridgeInfo", 77)},
        {"GetPrinterCartridgeInfo", {"1"}, "77", "GetPrinterCartridgeInfo"},
        {"GetPrinterCartridgeInfo", {"2"}, "true", "GetPrinterCartridgeInfo"},
        {"ResetPrinterDropsCounter", {}, "OK", "ResetPrinterDropsCounter"},
        {"ResetPrinterDropsCounter", {}, "ERROR: could not reset Printer drops counter", "ResetPrinterDropsCounter",
         true, -1, 0, Fail("ResetPrinterDropsCounter")},
        {"ReadPrinterDropsCounter", {}, "12", "ReadPrinterDropsCounter", true, -1, 0,
         Value("ReadPrinterDropsCounter", 12)},
        {"ReadPrinterDropsCounter", {}, "ERROR: could not read Printer drops counter", "ReadPrinterDropsCounter", true,
         -1, 0, Fail("ReadPrinterDropsCounter")},
        {"GetHistoricalCounter", {"3"}, "99", "GetHistoricalCounter", true, -1, 0, Value("GetHistoricalCounter", 99),
         "GetHistoricalCounter(1, 3)"},
        {"ResetHistoricalCounter", {"3"}, "OK", "ResetHistoricalCounter", true, -1, 0, nullptr,
         "ResetHistoricalCounter(1, 3)"},
        {"ResetHistoricalCounter", {"3"}, "ERROR: Could not reset Historical counter", "ResetHistoricalCounter", true,
         -1, 0, Fail("ResetHistoricalCounter")},
        {"SetImageAdjustment", {"4", "-5", "tRuE"}, "OK", "SetImageAdjustment", true, -1, 0, nullptr,
         "SetImageAdjustment(1, 4, -5, 1)"},
        {"SetImageAdjustment", {"4", "5", "yes"}, "OK", "SetImageAdjustment", true, -1, 0, nullptr,
         "SetImageAdjustment(1, 4, 5, 0)"},
        {"SetImageAdjustment", {"4", "5"}, "ERROR: Wrong number of parameters", "SetImageAdjustment", false},
        {"SetImageAdjustment", {"4", "5", "True"}, "ERROR: could not set image adjustment", "SetImageAdjustment", true,
         -1, 0, Fail("SetImageAdjustment")},
        {"GetMaxPowerCellValue", {}, "10", "GetSorterParameter", true, -1, 0, nullptr, "GetSorterParameter(1, 1)"},
        {"GetImageSnippetAddress", {"1"}, "", "", true, -1, 0},
        {"GetImageSnippetAddress", {}, "false", "", true, 0, 5},
        {"GetImageSnippetAddress", {"0"}, "0", "", true, -1, 5},
        {"GetImageSnippetAddress", {"11"}, "0", "", true, -1, 5},
        {"GetImageSnippetAddress", {"1"}, "0", "", true, -1, 5},
        {"GetImageSnippetByteCount", {"2"}, "0", "", true, -1, 5},
        {"GetImageSnippetByteCount", {}, "false", "", true, 0, 5},
        {"GetAPIRelease", {}, "SXENG 1.2", "GetEngineApiRelease", true, -1, 0, Text("engine", "SXENG 1.2"),
         "GetEngineApiRelease(0, 255)"},
        {"GetDocumentLength", {}, "152", "GetDocumentLength", true, -1, 7, nullptr, "GetDocumentLength(1, 7)"},
        // The double's engines have no error code: the failure is logged with the engine's error.
        {"GetApiError", {}, "0", "", true, -1, 0, nullptr, "GetEngineApiError(0)"},
        {"GetDeviceError", {}, "293", "GetDeviceError", true, -1, 0, Value("GetDeviceError", 293)},
        {"GetDocumentType", {"4"}, "1", "GetDocumentType", true, -1, 0, Value("GetDocumentType", 1),
         "GetDocumentType(1, 4)"},
        {"GetDriverRelease", {}, "USB 3", "GetDriverRelease", true, -1, 0, Text("driver", "USB 3"),
         "GetDriverRelease(64)"},
        {"GetSerialNumber", {}, "SX00000001", "GetSerialNumber", true, -1, 0, nullptr, "GetSerialNumber(1, 32)"},
        {"GetSorterParameter", {"x", "7"}, "Parameter 7,mm,5,5,0,10", "GetSorterParameter", true, -1, 0, nullptr,
         "GetSorterParameter(1, 7)"},
        {"GetSorterParameter", {"7"}, "false", "GetSorterParameter", false},
        {"SetSorterParameter", {"", "4", "9"}, "true", "SetSorterParameter", true, -1, 0, nullptr,
         "SetSorterParameter(1, 4, 9)"},
        {"SetSorterParameter", {"", "4", "9"}, "false", "SetSorterParameter", true, -1, 0, Fail("SetSorterParameter")},
        {"SetSorterParameter", {}, "false", "SetSorterParameter", false},
        {"FreeTrack", {}, "false"},
        {"GetMultiPageTiffImageAddress", {}, "0", "", true, -1, 3},
        {"GetMultiPageTiffImageByteCount", {}, "0", "", true, -1, 3},
        {"GetMaxDPM", {}, "300", "GetMaxDPM"},
        {"GetMaxDPM", {}, "-5", "GetMaxDPM", true, -1, 0, Value("GetMaxDPM", uint64_t(-5))},
        {"SetMaxDPM", {"250"}, "true", "SetMaxDPM", true, -1, 0, nullptr, "SetMaxDPM(1, 250)"},
        {"SetMaxDPM", {"250"}, "false", "SetMaxDPM", true, -1, 0, Fail("SetMaxDPM")},
        {"SetMaxDPM", {}, "false", "SetMaxDPM", false},
        {"GetDeviceParameters", {"MICREnable"}, "1", "GetDeviceParameters"},
        {"GetDeviceParameters", {"MICRFont"}, "3", "GetDeviceParameters"},
        {"GetDeviceParameters", {"MICRSaveSamples"}, "1", "GetDeviceParameters"},
        {"GetDeviceParameters", {"MICRSpaces"}, "2", "GetDeviceParameters"},
        {"GetDeviceParameters", {"RejectSymbol"}, "?", "GetDeviceParameters"},
        {"GetDeviceParameters", {"ImagePropertiesFront1"}, "1,0,200,1,128", "GetDeviceParameters"},
        {"GetDeviceParameters", {"ImagePropertiesFront2"}, "0,0,0,0,0", "GetDeviceParameters"},
        {"GetDeviceParameters", {"ImagePropertiesRear1"}, "0,0,0,0,0", "GetDeviceParameters"},
        {"GetDeviceParameters", {"ImagePropertiesRear2"}, "4,1,100,8,0", "GetDeviceParameters"},
        {"GetDeviceParameters", {"SnippetProperties"}, snippets, "GetDeviceParameters"},
        {"GetDeviceParameters", {"PrintEnable"}, "1", "GetDeviceParameters"},
        {"GetDeviceParameters", {"OneDoc"}, "1", "GetDeviceParameters"},
        {"GetDeviceParameters", {"FeedingMode"}, "2", "GetDeviceParameters"},
        {"GetDeviceParameters", {"micrfont"}, "", "GetDeviceParameters"},
        {"GetDeviceParameters", {"MICRFont"}, "", "GetDeviceParameters", true, 0},
        {"GetDeviceParameters", {"MICRFont"}, "", "GetDeviceParameters", true, -1, 0, Fail("GetDeviceParameters")},
        {"GetFwVersion", {}, "FW 9", "GetFwVersion", true, -1, 0, Text("firmware", "FW 9"), "GetFwVersion(1, 250)"},
        {"GetFirmwareVersion", {}, "FW 9", "GetFwVersion"},
        {"HopperEmpty", {}, "Sorter State is not online.  Passthrough call not valid;", "IsFeederEmpty", false},
        {"GetPocketStatus", {"1"}, "Scanner does not support GetPocketStatus passthrough call.", "GetFullPocketStatus",
         false},
        {"GetFeatureFeederSD", {}, "2", "GetDeviceFeature", true, -1, 0,
         [](StandInControl& c) { c.SetFeature(7, 2); }, "GetDeviceFeature(1, 7, 4)"},
        {"ServicePrinterHead", {"1"}, "Device is not a Scryon Halvo."},
        // A NUL reject symbol would end the answer document where it crosses the C interface.
        {"GetDeviceParameters", {"RejectSymbol"}, "", "GetDeviceParameters", true, -1, 0,
         [=](StandInControl&) {
             DeviceParameters noSymbol = parameters;
             noSymbol.cRejectSymbol = 0;
             setParameters(1, noSymbol);
         }},
    });
    EXPECT_EQ(mark.Count("Warning: Unknown device parameter requested."), 2u);
    EXPECT_NE(RecordsWith("-> PluginMain::ReceivePassThroughMessage"), "");
}

TEST_F(PassThrough, HopperEmptyAnswersOnlyWhileTheSorterIsOnLine) {
    Start("SX00000001", 0);
    auto onLine = reinterpret_cast<SKAPI_OnLine_fn>(dlsym(m_Control.handle, "OnLine"));
    ASSERT_NE(onLine, nullptr);
    onLine(1);
    // The receiver's state poll sees the change.
    const Row row{"HopperEmpty"};
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        answer = Return(Send(m_Serial, Request(row)).value_or(""));
        if (answer != "Sorter State is not online.  Passthrough call not valid;")
            break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(answer, "False");
    Check({{"hopperempty", {}, "True", "IsFeederEmpty", true, -1, 0, Value("IsFeederEmpty", 1)}});
}

TEST_F(PassThrough, AScryonHalvoAnswersItsPocketsAndPrinterHead) {
    Start("HV00000006", 6);
    Check({
        {"GetPocketStatus", {"5"}, "Illegal pocket number parameter.", "GetFullPocketStatus", false},
        {"GetPocketStatus", {"-1"}, "Illegal pocket number parameter.", "GetFullPocketStatus", false},
        {"GetPocketStatus", {"3"}, "Illegal pocket number parameter.", "GetFullPocketStatus", false},
        {"GetPocketStatus",
         {},
         "Passthrough call failed.  Please ensure this call is made in the DeviceOnline or DeviceFeeding state.",
         "GetFullPocketStatus"},
        {"GetPocketStatus", {}, "Not Full", "GetFullPocketStatus", true, -1, 0,
         [](StandInControl& c) { c.SetResult("GetFullPocketStatus", 0); }},
        {"GetPocketStatus", {"1"}, "Not Full", "GetFullPocketStatus", true, -1, 0,
         [](StandInControl& c) { c.SetResult("GetFullPocketStatus", 0); }},
        {"ServicePrinterHead", {"0"}, "Passthrough call failed. Please use a valid ServiceID."},
        {"ServicePrinterHead", {"4"}, "Passthrough call failed. Please use a valid ServiceID."},
        {"ServicePrinterHead", {}, "Passthrough call failed. Please use a valid ServiceID."},
        // The front library of this system offers no head service.
        {"SERVICEPRINTERHEAD", {"1"}, "Printer Head Cleaning Cycle failed."},
        {"GetSorterError", {}, "ERR_OPENED_COVER - 1", "GetSorterError", true, -1, 0,
         Value("GetSorterError", 0x000E0100)},
    });
}

struct FamilyCase {
    const char* serial;
    int32_t type;
    uint32_t word;
    const char* answer;
};

TEST_F(PassThrough, TheQmarkGroupNamesTheClassOfItsSorterError) {
    // One device per start; the families share the code.
    const FamilyCase cases[] = {
        {"QM00000002", 2, 0x00030000, "ERR_DOC_TOO_SHORT - 3"},
    };
    for (const FamilyCase& c : cases) {
        Start(c.serial, c.type);
        Check({{"GetSorterError", {}, c.answer, "GetSorterError", true, -1, 0, Value("GetSorterError", c.word)},
               {"GetSorterError", {}, "ERR_DOC_TOO_LONG - 4", "GetSorterError", true, -1, 0,
                Value("GetSorterError", 0x00040000)},
               {"GetSorterError", {}, "ERR_PRINTER - 9", "GetSorterError", true, -1, 0,
                Value("GetSorterError", 0x01090203)},
               {"GetSorterError", {}, "", "GetSorterError", true, -1, 0, Value("GetSorterError", 0x000A0000)},
               {"GetAPIRelease", {}, "QM 2.0", "GetEngineApiRelease", true, -1, 0, Text("engine", "QM 2.0"),
                "GetEngineApiRelease(2, 255)"}});
    }
}

TEST_F(PassThrough, ABrevantAndAWQmarkUseTheQmarkNames) {
    Start("BR00000004", 4);
    Check({{"GetSorterError", {}, "ERR_DOC_FORMAT - 8", "GetSorterError", true, -1, 0,
            Value("GetSorterError", 0x00080000)},
           {"GetSorterError", {}, "ERR_FEED_FAILURE - 1", "GetSorterError", true, -1, 0,
            Value("GetSorterError", 0x00010E01)}});
}

TEST_F(PassThrough, AnUnknownMethodOrAnUnreadableRequestGetsNoAnswer) {
    Start("SX00000001", 0);
    const int sorterErrors = m_Control.CallCount("GetSorterError");
    for (const char* method : {"GetSorterErrors", "GetSorterErro", "", "Get Sorter Error", "FreeTrack2"}) {
        Row row{method};
        EXPECT_FALSE(Send(m_Serial, Request(row)).has_value()) << method;
    }
    EXPECT_FALSE(Send(m_Serial, "<PassThroughCall><Method>GetSorterError").has_value());
    EXPECT_FALSE(Send(m_Serial, "").has_value());
    EXPECT_FALSE(Send(m_Serial, "<Other><Method>GetSorterError</Method></Other>").has_value());
    EXPECT_EQ(m_Control.CallCount("GetSorterError"), sorterErrors);
}

TEST_F(PassThrough, TheAnswerIsTheRequestWithItsReturnAddedAndDeviceTextsStayLiteral) {
    Start("SX00000001", 0);
    m_Control.SetText("firmware", "%s%n <&> %d");
    const Row row{"GetFwVersion", {"a<b & \"c\"", "%s%n"}, "", "", true, -1, 42};
    const std::string request = Request(row);
    const auto answer = Send(m_Serial, request);
    ASSERT_TRUE(answer.has_value());
    XmlFileInfo in, out;
    in.Read(request);
    out.Read(*answer);
    for (const char* path : {"/PassThroughCall/NumberOfArgs", "/PassThroughCall/Method", "/PassThroughCall/ItemNumber",
                             "/PassThroughCall/Arg1", "/PassThroughCall/Arg2"})
        EXPECT_EQ(out.GetValue(path, true), in.GetValue(path, true)) << path;
    EXPECT_EQ(out.GetValue("/PassThroughCall/Arg1", true), "a<b & \"c\"");
    EXPECT_EQ(out.GetValue("/PassThroughReturn/Return", true), "%s%n <&> %d");
    EXPECT_EQ(answer->rfind(request.substr(0, request.size() - 1), 0), 0u) << "the request comes back first, unchanged";
}

TEST_F(PassThrough, ADeviceIdThatIsNotStartedIsPassedOnAsNoDevice) {
    Start("SX00000001", 0);
    m_Serial = "NOTSTARTED";
    Check({{"GetDeviceError", {}, "0", "GetDeviceError", true, -1, 0, nullptr, "GetDeviceError(4294967295)"},
           {"GetAPIRelease", {}, "", "GetEngineApiRelease", true, -1, 0, nullptr, "GetEngineApiRelease(99, 255)"}});
    m_Serial = "sx00000001";
    Check({{"GetDeviceError", {}, "0", "GetDeviceError", true, -1, 0, nullptr, "GetDeviceError(1)"}});
}

} // namespace
} // namespace pellix::test::tolvan
