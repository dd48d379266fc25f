// A scan's end code as an /Exception report, the messages file that replaces its texts, and the
// plug-in's answers while the core processes the exception.

#include "MorrowTestSupport.h"

#include "TempHome.h"

#include <chrono>
#include <thread>

namespace pellix::test::morrow {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kFrontBitonal = {"OptionalDevices/NeedImaging=True", "OptionalDevices/NeedFrontImage1=True"};

class MorrowExceptions : public MorrowBundleTest {
protected:
    // A scan that ends with `code`; the /Exception document the host received.
    std::string ScanEndingWith(long code) {
        const size_t before = m_Host.Count("StartedExceptionHandling");
        m_Core.Do("end " + std::to_string(code));
        EXPECT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
        EXPECT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", before + 1, 10s)) << code;
        const std::vector<HostCall> calls = m_Host.Calls("StartedExceptionHandling");
        return calls.size() > before ? calls[before].xml : "";
    }
};

struct ExceptionCase {
    long code;
    const char* severity;
    const char* type;
    const char* typeNumber;
    const char* device;
    const char* deviceNumber;
    const char* description;
    const char* name;
    const char* advice; // the instructions' second line
};

TEST_F(MorrowExceptions, EndCodesBecomeExceptionDocumentsOfTheirRow) {
    const std::vector<ExceptionCase> cases = {
        {7, "1", "ExceptionJam", "1", "ExceptionDeviceTransport", "1", "Document jam", "MSD_JAM",
         "Please remove the document from the scanner and reprocess it."},
        {20, "1", "ExceptionFeedError", "10", "ExceptionDeviceMainHopper", "2", "Double feed has occurred", "MSD_DOUBLEFEED",
         "Please remove the document from the scanner and reprocess it."},
        {30, "1", "ExceptionEndorserInkCartridgeMissing", "21", "ExceptionDeviceRearEndorser", "12", "Ink cartridge not detected",
         "MSD_NOCARTRIDGE", "Please insert ink cartridge or disable endorsements."},
        {8, "1", "ExceptionCoverOpen", "24", "ExceptionDeviceTransport", "1", "Cover is open", "MSD_COVEROPEN",
         "Please cover the scanner and continue."},
        {1002, "6", "ExceptionInternalSoftwareError", "3", "ExceptionDeviceTransport", "1",
         "Driver is busy performing another operation", "MSD_DRIVERBUSY", "Please contact your software vendor."},
        {1003, "9", "ExceptionUnknown", "-1", "ExceptionDeviceTransport", "1", "Scanner software error", "UNKNOWN_ERROR_1003",
         "Please contact the scanner manufacturer."},
    };
    Ready(kFrontBitonal);
    for (const ExceptionCase& c : cases) {
        SCOPED_TRACE(c.code);
        m_Core.Do("clear");
        const LogMark mark = Mark();
        const std::string xml = ScanEndingWith(c.code);
        EXPECT_EQ(Value(xml, "/Exception/Severity"), c.severity);
        EXPECT_EQ(Value(xml, "/Exception/Type"), c.type);
        EXPECT_EQ(Value(xml, "/Exception/Type#"), c.typeNumber);
        EXPECT_EQ(Value(xml, "/Exception/Device"), c.device);
        EXPECT_EQ(Value(xml, "/Exception/Device#"), c.deviceNumber);
        EXPECT_EQ(Value(xml, "/Exception/Description"), c.description);
        EXPECT_EQ(Value(xml, "/Exception/Instructions"), std::string(c.description) + ":\n" + c.advice);
        EXPECT_EQ(Value(xml, "/Exception/OEM_Error/Name"), c.name);
        EXPECT_EQ(Value(xml, "/Exception/OEM_Error/Number"), std::to_string(c.code));
        EXPECT_EQ(m_Bundle->GetDeviceState(m_DeviceId.c_str()), 8) << "DeviceState_HandlingException";
        // A code without a row powers the scanner down before the report.
        const std::vector<std::string> lines = mark.TextsSince();
        const auto down = std::find(lines.begin(), lines.end(), "MorrowScanApiWrapper::PowerDown() end");
        const auto report = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.rfind("-> PluginMain::SendExceptionXML", 0) == 0; });
        ASSERT_NE(report, lines.end());
        if (c.code == 1003) {
            ASSERT_NE(down, lines.end());
            EXPECT_LT(down - lines.begin(), report - lines.begin());
        } else {
            EXPECT_EQ(down, lines.end());
        }
        if (c.code == 1003) {
            // Powered down, the scanner reads as gone whatever status the core last held.
            m_Core.Do("status 8");
            uint8_t cleared = 0;
            char* text = nullptr;
            ASSERT_EQ(m_Bundle->ExceptionProcessing(m_DeviceId.c_str(), &cleared, &text), 1);
            m_Bundle->Take(text);
            EXPECT_EQ(cleared, 1);
            m_Core.Do("clear");
            ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
            ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1, 10s));
        } else {
            ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
            ASSERT_TRUE(m_Host.WaitFor([&](const std::vector<HostCall>& calls) {
                return !calls.empty() && calls.back().name == "DeviceIsIdle";
            }));
            EXPECT_EQ(m_Host.Calls("FeedingStopped").back().second, 8) << "ExceptionDetected";
        }
    }
    EXPECT_EQ(m_Host.Calls("FeedingStopped").size(), cases.size() - 1);
    EXPECT_TRUE(std::filesystem::exists(Data() / "exception.msg")) << "a missing messages file is created empty";
}

TEST_F(MorrowExceptions, TheMessagesFileReplacesTheTextsSplitAtTheFirstFullStop) {
    Ready(kFrontBitonal);
    WriteFile(Data() / "exception.msg", "[MessagesText]\nMSD_JAM=Paper is stuck. Open the cover\\nand pull it out.\n"
                                        "MSD_COVEROPEN=Close the lid\\nnow\nMSD_DOUBLEFEED=\n");
    std::string xml = ScanEndingWith(7);
    EXPECT_EQ(Value(xml, "/Exception/Description"), "Paper is stuck.");
    EXPECT_EQ(Value(xml, "/Exception/Instructions"), " Open the cover\nand pull it out.");
    m_Bundle->ExceptionProcessed(m_DeviceId.c_str());
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1, 10s));
    xml = ScanEndingWith(8);
    EXPECT_EQ(Value(xml, "/Exception/Description"), "");
    EXPECT_EQ(Value(xml, "/Exception/Instructions"), "Close the lid\nnow");
    m_Bundle->ExceptionProcessed(m_DeviceId.c_str());
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 2, 10s));
    xml = ScanEndingWith(20);
    EXPECT_EQ(Value(xml, "/Exception/Description"), "Double feed has occurred") << "an empty value keeps the table's";
}

TEST_F(MorrowExceptions, ExceptionProcessingClearsByTheScannerStatusAndItsEndFollowsTheStatus) {
    Ready(kFrontBitonal);
    for (const auto& [status, cleared] : std::vector<std::pair<long, bool>>{
             {0, true}, {1, true}, {2, true}, {6, true}, {27, true}, {7, false}, {8, false}, {30, false}}) {
        SCOPED_TRACE(status);
        m_Core.Do("status " + std::to_string(status));
        uint8_t answer = 9;
        char* text = nullptr;
        ASSERT_EQ(m_Bundle->ExceptionProcessing(m_DeviceId.c_str(), &answer, &text), 1);
        m_Bundle->Take(text);
        EXPECT_EQ(answer, cleared ? 1 : 0);
    }
    // After the core processed the exception: 27 or 2 means the scanner is gone; else the batch
    // stops with ExceptionDetected, once.
    for (const long status : {8L, 27L, 2L}) {
        SCOPED_TRACE(status);
        m_Core.Do("status " + std::to_string(status));
        m_Host.ClearCalls();
        ScanEndingWith(7);
        ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
        ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1, 10s));
        ASSERT_TRUE(m_Host.WaitFor([&](const std::vector<HostCall>& calls) {
            return calls.back().name == "DeviceIsIdle" || calls.back().name == "RequestPluginDisconnect";
        }));
        EXPECT_EQ(m_Host.Count("RequestPluginDisconnect"), status == 8 ? 0u : 1u);
        EXPECT_EQ(m_Host.Count("FeedingStopped"), status == 8 ? 1u : 0u);
    }
}

// A StopFeeding after the fault was reported ends the batch at once; the exception's end then
// reports nothing more.
TEST_F(MorrowExceptions, AStopWhileTheExceptionIsProcessedEndsTheBatchOnce) {
    Ready(kFrontBitonal);
    ScanEndingWith(7);
    ASSERT_EQ(m_Bundle->StopFeeding(m_DeviceId.c_str()), 1);
    ASSERT_EQ(m_Host.Count("FeedingStopped"), 1u);
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[0].second, 4) << "FeedStopRequested";
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
    ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1, 10s));
    ASSERT_TRUE(m_Host.Drain());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (CountRecords("<- PluginMain::DoEndedExceptionHandling() returned true") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(CountRecords("<- PluginMain::DoEndedExceptionHandling() returned true"), 1u) << RecordsWith("DoEnded");
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 1u);
}

} // namespace
} // namespace pellix::test::morrow
