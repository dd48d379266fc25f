// The remote-monitor log over a simulated RE240: the records of each log mode, byte for byte with
// an injected clock, the double-feed subtypes, the size limit and the driver-layer version.

#include "Osprel.h"

#include "KeldSimFixture.h"
#include "ScanTestSupport.h"

#include "Identification.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using scanb::ReadFile;

constexpr const char* kTime = "2026|03|04|05|06|07";

class OsprelLog : public keldb::KeldSimTest {
protected:
    // Records without a scanner: the state an identified RE240 leaves.
    void SetUp() override {
        KeldSimTest::SetUp();
        Identified(240);
    }
    void TearDown() override {
        KeldSimTest::TearDown();
        brm::RemoteMonitorLog("EXIT");
        unsetenv("GANTRIX_HOME");
    }

    // Starts the library over a simulated RE240 with the log mode in the user ini file, as a site
    // switches the log on.
    void Start(int mode) {
        LQScannerSimConfig config;
        brmtest::Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
        uint32_t device = 0;
        CloseScanner();
        ASSERT_EQ(brmtest::Sim().Attach(&config, &device), 1);
        brm::ClearSerialNumberCache();
        std::memset(brm::szScannerSerialNumber, 0, sizeof brm::szScannerSerialNumber);
        scanb::WriteFile("keldscan.ini", "[ACQ. SETUP]\nRemote Monitor Log=" + std::to_string(mode) + "\n");
        ASSERT_EQ(brm::KELDInitPath(nullptr, "keldscan.ini", nullptr), 1);
        ASSERT_EQ(brm::iRealScannerType, 240);
    }

    // The opening record's fields after the time as the scanner reports them.
    static std::string ScannerFields() {
        char serial[256] = {};
        int documents = 0, hours = 0;
        brm::KELDGetScannerSerialNumber(serial, &documents, &hours);
        unsigned char adapter = 0, target = 0;
        char vendor[256] = {}, product[256] = {}, release[256] = {};
        brm::KELDGetScannerInfo(&adapter, &target, vendor, product, release, 0);
        return std::string(serial) + "|240|1211|0|" + release + "|" + std::to_string(documents) + "|";
    }

    // One item, its failures, a special document and the end, as the scan pipeline reports them.
    static void RecordsOfARun() {
        int32_t status[32] = {};
        status[1] = 5, status[4] = 1, status[5] = 2, status[6] = 3, status[7] = 4;
        status[10] = 87, status[11] = 40000, status[20] = 1, status[23] = 62 * 256 + 28, status[24] = 200;
        status[25] = -12, status[31] = 9;
        // 30 characters, 3 rejects and 2 blanks.
        const char* final = "T12345678@T 1234567@9012 34@67";
        brm::OsprelDocument(status, 3, 450, "12 34", "91019", "T12345678", final, 40, 2);
        brm::OsprelError(-220, nullptr);
        brm::OsprelError(-212, nullptr);
        brm::KELDSetParam(7, 2);
        brm::OsprelError(-217, "1@2@3");
        brm::OsprelSpecialDocument(1, 2, 450, 1024);
        brm::OsprelExit();
    }

    scanb::FixedClock clock_{2026, 3, 4, 5, 6, 7};
};

TEST_F(OsprelLog, ModeZeroCreatesNoFile) {
    Start(0);
    RecordsOfARun();
    EXPECT_FALSE(std::filesystem::exists("keldapi.txt"));
}

TEST_F(OsprelLog, EachModeWritesItsRecords) {
    const std::string item = "28|3|5|3|62|28|200|3|450|40000|1|87|-12|1|2|3|4|5|9|";
    const std::string texts = "T12345678|12 34|91019|T12345678@T 1234567@9012 34@67|";
    struct Case {
        int mode;
        std::string (*expected)(const std::string& scanner, const std::string& item,
                                const std::string& texts);
    };
    const Case cases[] = {
        {1,
         [](const std::string& scanner, const std::string& item, const std::string&) {
             const std::string serial = scanner.substr(0, scanner.find('|'));
             return "I" + serial + "|" + kTime + scanner.substr(serial.size()) + "\nD" + item +
                    "||||\nE220|\nE217.2|\n";
         }},
        {2,
         [](const std::string& scanner, const std::string& item, const std::string& texts) {
             const std::string serial = scanner.substr(0, scanner.find('|'));
             return "I" + serial + "|" + kTime + scanner.substr(serial.size()) + "\nD" + item + texts +
                    "\nE220|\nE217.2|\n";
         }},
        {3,
         [](const std::string& scanner, const std::string& item, const std::string&) {
             const std::string serial = scanner.substr(0, scanner.find('|'));
             return "I" + serial + "|" + kTime + scanner.substr(serial.size()) + "\nD" + item + "||||\nE" +
                    kTime + "|220|\nE" + kTime + "|217.2|\n";
         }},
        {4,
         [](const std::string& scanner, const std::string& item, const std::string&) {
             return std::string("I") + kTime + "|" + scanner + "\nD" + kTime + "|" + item + "||||40|2|\nE" +
                    kTime + "|220|\nE" + kTime + "|217.2|\nS" + kTime + "|1|2|450|1024|\nQ" + kTime + "|\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove("keldapi.txt");
        Start(c.mode);
        const std::string scanner = ScannerFields();
        RecordsOfARun();
        EXPECT_EQ(ReadFile("keldapi.txt"), c.expected(scanner, item, texts));
        EXPECT_EQ(brenmar::test::PermissionsOf("keldapi.txt"), 0600u);
        CloseScanner();
        brm::RemoteMonitorLog("EXIT");
    }
}

TEST_F(OsprelLog, WithBitFourTheLogStaysOpenAfterTheEnd) {
    Start(4);
    CloseScanner();
    // The closing record was written and the descriptor still points at the log.
    bool open = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        open = open || (!error && target.filename() == "keldapi.txt");
    }
    EXPECT_TRUE(open);
    const std::string log = ReadFile("keldapi.txt");
    EXPECT_EQ(log.substr(log.size() - 22), std::string("Q") + kTime + "|\n");
}

TEST_F(OsprelLog, TheEnvironmentSwitchMakesItModeFour) {
    setenv("GANTRIX_HOME", "/nowhere", 1);
    Start(0);
    EXPECT_EQ(brm::KELDGetParam(186), 4);
    EXPECT_EQ(ReadFile("keldapi.txt"), std::string("I") + kTime + "|" + ScannerFields() + "\n");
}

TEST_F(OsprelLog, DoubleFeedSubtypes) {
    brm::KELDSetParam(186, 2);
    struct Case {
        int detection;
        const char* text;
        const char* record;
    };
    const Case cases[] = {
        {1, "1@2@3", "E217.1|"},   {2, nullptr, "E217.2|"},  {2, "@@", "E217.2|"},
        {2, "1:2:3:4", "E217.3|"}, {2, "1;2;3;", "E217.3|"}, {2, "1:2;3@4", "E217.4|"},
        {0, nullptr, "E217.1|"},
    };
    std::string expected;
    for (const Case& c : cases) {
        brm::KELDSetParam(7, c.detection);
        brm::OsprelError(-217, c.text);
        expected += std::string(c.record) + "\n";
    }
    EXPECT_EQ(ReadFile("keldapi.txt"), expected);
}

TEST_F(OsprelLog, TheFirstRecordTrimsTheLogToItsNewestOpeningRecord) {
    // 5000 bytes; the last 1000 begin inside a record, and the first "I" in them is at 4300.
    std::string old(5000, 'x');
    old[3990] = 'I';
    old[4300] = 'I';
    old[4700] = 'I';
    scanb::WriteFile("keldapi.txt", old);
    std::filesystem::permissions("keldapi.txt", std::filesystem::perms(0644));
    brm::KELDSetParam(186, 1);
    brm::KELDSetParam(188, 1000);
    brm::OsprelError(-220, nullptr);
    EXPECT_EQ(ReadFile("keldapi.txt"), old.substr(4300) + "E220|\n");
    EXPECT_EQ(brenmar::test::PermissionsOf("keldapi.txt"), 0600u);
    EXPECT_FALSE(std::filesystem::exists("keldapi.txt.trim"));
    // Only the first record after the log was opened trims.
    brm::OsprelError(-220, nullptr);
    EXPECT_EQ(ReadFile("keldapi.txt").size(), 700u + 12u);

    brm::RemoteMonitorLog("EXIT");
    scanb::WriteFile("keldapi.txt", std::string(3000, 'y'));
    brm::OsprelError(-220, nullptr);
    EXPECT_EQ(ReadFile("keldapi.txt"), "E220|\n");
}

// Records may come from the threads a client scans on: each line arrives whole.
TEST_F(OsprelLog, RecordsFromTwoThreadsStayWhole) {
    brm::KELDSetParam(186, 1);
    // The fixture's trace collector takes one thread at a time.
    brm::KELDSetParam(165, 0);
    const auto write = [](int code) {
        for (int i = 0; i < 200; ++i)
            brm::OsprelError(code, nullptr);
    };
    std::thread first(write, -220);
    std::thread second(write, -219);
    first.join();
    second.join();
    const std::string log = ReadFile("keldapi.txt");
    size_t lines = 0;
    for (size_t at = 0; at < log.size(); at += 6, ++lines) {
        const std::string line = log.substr(at, 6);
        ASSERT_TRUE(line == "E220|\n" || line == "E219|\n") << line;
    }
    EXPECT_EQ(lines, 400u);
}

TEST_F(OsprelLog, RecordsAreCutAt510Characters) {
    brm::KELDSetParam(186, 1);
    brm::RemoteMonitorLog(std::string(600, 'a').c_str());
    EXPECT_EQ(ReadFile("keldapi.txt"), std::string(510, 'a') + "\n");
}

TEST_F(OsprelLog, DriverLayerVersionFromItsVersionResource) {
    EXPECT_EQ(brm::GetLQ2DLLVersionNumber(), 0);
    std::string file(64, '\0');
    // "FileVersion" in 16-bit characters, a zero, and the text 1,2,3,4 in 16-bit characters.
    for (char c : std::string("FileVersion"))
        file += std::string(1, c) + '\0';
    file += std::string(4, '\0');
    for (char c : std::string("1,2,3,4"))
        file += std::string(1, c) + '\0';
    scanb::WriteFile("lq2dll.dll", file);
    EXPECT_EQ(brm::GetLQ2DLLVersionNumber(), 12304);
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_EQ(brm::DllVersionFromBytes(bytes, file.size() - 2), 12300);
    EXPECT_EQ(brm::DllVersionFromBytes(bytes, 80), 0);
    // At an odd offset the name is not found.
    EXPECT_EQ(brm::DllVersionFromBytes(bytes + 1, file.size() - 1), 0);
}

} // namespace
