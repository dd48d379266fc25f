// The KELD entry through the real libBRMAPI.so over the simulated RE240 and VU30: initialisation
// and shut-down with their refusals, the user ini lookup, the version texts, a device parameter
// reaching the scanner, and a scanner that leaves the bus.

#include "KeldLibraryTest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace brmtest;

namespace {

class KeldEntry : public KeldLibraryTest {
protected:
    KeldEntry() : KeldLibraryTest("brm-keld-a") {}
    int GetParam(int number) { return Fn<int (*)(int)>("KELDGetParam")(number); }
    int SetParam(int number, int value) { return Fn<int (*)(int, int)>("KELDSetParam")(number, value); }
    std::string GetString(int number) {
        const char* text = Fn<char* (*)(int)>("KELDGetParamString")(number);
        return text != nullptr ? text : "<null>";
    }

    // Each board in a process of its own: the serial number of an identified scanner is kept for
    // two minutes.
    void InitialiseOpenOnceAndClose(int board, int model) {
        Attach(board);
        WriteIni("[ACQ. SETUP]\nAcq: Resolution=1\n");
        ASSERT_EQ(Init(), 1);
        EXPECT_EQ(GetParam(167), model);
        EXPECT_EQ(Fn<int (*)()>("GetScannerType")(), 200);
        EXPECT_GT(Sim().OpenHandles(), 0);
        // A second initialisation is refused and changes nothing.
        EXPECT_EQ(Init(), -114);
        EXPECT_GT(Sim().OpenHandles(), 0);
        EXPECT_EQ(Exit(), 1);
        EXPECT_EQ(Sim().OpenHandles(), 0);
        EXPECT_EQ(Exit(), -100);
        // After the shut-down the library initialises again.
        ASSERT_EQ(Init(), 1);
        EXPECT_EQ(GetParam(167), model);
        EXPECT_EQ(Exit(), 1);
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }
};


TEST_F(KeldEntry, AnRe240InitialisesOnceAndClosesOnExit) { InitialiseOpenOnceAndClose(LQSCANNERSIM_BOARD_RE240, 240); }

TEST_F(KeldEntry, AVu30InitialisesOnceAndClosesOnExit) { InitialiseOpenOnceAndClose(LQSCANNERSIM_BOARD_VU30, 30); }

TEST_F(KeldEntry, ARefusedExitPassesNothingToTheApiLog) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\nLog Messages=1\n");
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(Exit(), 1);
    EXPECT_EQ(Exit(), -100);
    std::ifstream in("keldapi.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One "EXIT" closed the log; the refused call only traced its entry.
    const size_t exitLine = log.find("\nEXIT\n");
    ASSERT_NE(exitLine, std::string::npos) << log;
    EXPECT_EQ(log.find("\nEXIT\n", exitLine + 1), std::string::npos);
    const std::string after = log.substr(exitLine + 6);
    EXPECT_NE(after.find("KELDExit Called"), std::string::npos) << after;
    EXPECT_EQ(after.find("KELDExit -- done"), std::string::npos) << after;
    SetParam(166, 0);
}

TEST_F(KeldEntry, NoIniSkipsTheLookup) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    SetString(135, "NOINI");
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(GetString(135), "NOINI");
    // The readers then work with their defaults.
    EXPECT_EQ(GetParam(109), 10000);
}

TEST_F(KeldEntry, NoIniFileAnywhereOpensNothing) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    for (const char* name : {"", "missing.ini"}) {
        SetString(135, name);
        EXPECT_EQ(Init(), -557) << name;
        EXPECT_EQ(Sim().OpenHandles(), 0);
        EXPECT_EQ(Log().size(), 0u);
    }
}

TEST_F(KeldEntry, TheGivenIniNameIsUsedAndKept) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    std::ofstream("site.ini") << "[ACQ. SETUP]\nImage Wait=4000\n";
    WriteIni("[ACQ. SETUP]\nImage Wait=3000\n");
    ASSERT_EQ(Fn<int (*)(char*, char*, char*)>("KELDInitPath")(nullptr, const_cast<char*>("site.ini"),
                                                               const_cast<char*>("")),
              1);
    EXPECT_EQ(GetString(135), "site.ini");
    EXPECT_EQ(GetParam(109), 4000);
}

TEST_F(KeldEntry, LongOrEmptyPathArgumentsLeaveTheirParameters) {
    SetString(136, "./cfg/");
    const std::string tooLong(257, 'a');
    EXPECT_EQ(Fn<int (*)(char*, char*, char*)>("KELDInitPath")(const_cast<char*>(""), const_cast<char*>(tooLong.c_str()),
                                                                nullptr),
              -557);
    EXPECT_EQ(GetString(135), "keldscan.ini");
    EXPECT_EQ(GetString(136), "./cfg/");
}

// The parameters keep at most 255 characters: a longer argument would be kept cut, naming another
// file, so it leaves its parameter as an over-long one does; 255 characters are kept whole.
TEST_F(KeldEntry, AnArgumentTheParametersCannotHoldLeavesItsParameter) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\nImage Wait=3000\n");
    const std::string named = "./" + std::string(249, 'n') + ".ini"; // 255 characters
    std::ofstream(named) << "[ACQ. SETUP]\nImage Wait=4000\n";
    const auto initPath = Fn<int (*)(char*, char*, char*)>("KELDInitPath");
    struct Case {
        int number;
        int argument; // 0 dllPath, 1 iniFile, 2 cfgPath
        std::string text;
    };
    const Case cases[] = {
        {137, 0, std::string(256, 'd')},
        {136, 2, std::string(256, 'c')},
        {135, 1, std::string(256, 'i')},
        // Its first 255 characters name the other ini, which is not read.
        {135, 1, named + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string before = GetString(c.number);
        std::string text = c.text;
        char* arguments[3] = {nullptr, nullptr, nullptr};
        arguments[c.argument] = text.data();
        ASSERT_EQ(initPath(arguments[0], arguments[1], arguments[2]), 1);
        EXPECT_EQ(GetString(c.number), before);
        EXPECT_EQ(GetParam(109), 3000);
        ASSERT_EQ(Exit(), 1);
    }
    std::string whole = named;
    ASSERT_EQ(initPath(nullptr, whole.data(), nullptr), 1);
    EXPECT_EQ(GetString(135), named);
    EXPECT_EQ(GetParam(109), 4000);
}

TEST_F(KeldEntry, AFailedInitialisationLeavesNoConnection) {
    // No scanner at all: both attempts of the driver binding fail.
    WriteIni("[ACQ. SETUP]\n");
    EXPECT_EQ(Init(), -125);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    EXPECT_EQ(Exit(), -100);
    // A negative adapter count of the SCSI section ends it before anything opens.
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[SCSI]\nAdapters=-3\n");
    EXPECT_EQ(Init(), -3);
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

// Two threads calling the same entry at once, started together: one initialises, the other is
// told the library is initialised; one shuts down, the other is told it is not initialised.
TEST_F(KeldEntry, EntriesCalledFromTwoThreadsAtOnceRunOnce) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    const auto both = [](const std::function<int()>& call) {
        std::atomic<int> ready{0};
        int results[2] = {0, 0};
        std::vector<std::thread> threads;
        for (int& result : results) {
            threads.emplace_back([&ready, &result, &call] {
                ready.fetch_add(1);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (ready.load() < 2 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                result = call();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        return std::multiset<int>{results[0], results[1]};
    };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(both([this] { return Init(); }), (std::multiset<int>{-114, 1}));
        EXPECT_EQ(Sim().OpenHandles(), 1);
        EXPECT_EQ(both([this] { return Exit(); }), (std::multiset<int>{-100, 1}));
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }
}

// The client's debug-text callback calling the entry while it runs is answered at once: the
// initialisation and the shut-down that are running go on alone.
int (*gEntryToCall)() = nullptr;
std::vector<int> gNestedResults;
int CallTheEntryOnce(uint64_t text) {
    const char* line = reinterpret_cast<const char*>(uintptr_t(text));
    if (gEntryToCall != nullptr && (std::strstr(line, "-- ini ") != nullptr || std::strstr(line, "-- before OsprelExit") != nullptr)) {
        int (*call)() = gEntryToCall;
        gEntryToCall = nullptr;
        gNestedResults.push_back(call());
    }
    return 0;
}

TEST_F(KeldEntry, TheEntryCalledFromItsOwnTraceIsAnsweredAtOnce) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    gNestedResults.clear();
    ASSERT_EQ(Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(-1, CallTheEntryOnce), 1);
    gEntryToCall = Fn<int (*)()>("KELDInit");
    EXPECT_EQ(Init(), 1);
    EXPECT_EQ(Sim().OpenHandles(), 1);
    gEntryToCall = Fn<int (*)()>("KELDExit");
    EXPECT_EQ(Exit(), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    EXPECT_EQ(gNestedResults, (std::vector<int>{-114, -100}));
    EXPECT_EQ(Init(), 1);
    EXPECT_EQ(Exit(), 1);
    Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(-1, nullptr);
}

// A shut-down asked from the client's code-line callback, on the thread that reads the item, would
// close the connection and free the images the read goes on with: it is refused once the wait for
// the read runs out, the item is read whole, and a shut-down after the scan closes as ever.
int (*gExitInsideTheRead)() = nullptr;
int gExitInsideTheReadResult = 0;
int ExitWhenTheCodeLineIsRead(uint64_t) {
    if (gExitInsideTheRead != nullptr) {
        int (*call)() = gExitInsideTheRead;
        gExitInsideTheRead = nullptr;
        gExitInsideTheReadResult = call();
    }
    return 0;
}

TEST_F(KeldEntry, AShutDownAskedWhileAnItemIsReadIsRefused) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    ASSERT_EQ(Init(), 1);
    LQScannerSimDocument document;
    Sim().DefaultDocument(&document);
    ASSERT_EQ(Sim().AddDocument(board, &document), 1);
    ASSERT_EQ(Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(0x100000, ExitWhenTheCodeLineIsRead), 1);
    gExitInsideTheReadResult = 0;
    gExitInsideTheRead = Fn<int (*)()>("KELDExit");
    std::vector<uint8_t> front(8 << 20), back(8 << 20);
    long frontSize = 0, backSize = 0;
    char line[256] = {};
    int length = 0;
    const int scanned = Fn<int (*)(int, void*, long*, void*, long*, char*, int*, int)>("KELDScanMemoryGray")(
        7, front.data(), &frontSize, back.data(), &backSize, line, &length, 4);
    Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(0x100000, nullptr);
    EXPECT_EQ(gExitInsideTheRead, nullptr) << "the code-line callback was not called";
    EXPECT_EQ(gExitInsideTheReadResult, -1);
    EXPECT_EQ(scanned, 0);
    EXPECT_GT(frontSize, 0);
    EXPECT_GT(backSize, 0);
    EXPECT_STRNE(line, "");
    EXPECT_EQ(Sim().OpenHandles(), 1);
    EXPECT_EQ(Fn<int (*)()>("KELDStatus")(), 0);
    EXPECT_EQ(Exit(), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

// The same from the debug-text callback while the one-call scan converts and writes the item (on
// the calling thread or an image worker): the scan's buffers are not freed under it.
int (*gExitInsideTheScan)() = nullptr;
std::atomic<int> gExitInsideTheScanResult{0};
int ExitWhileTheScanRuns(uint64_t text) {
    const char* line = reinterpret_cast<const char*>(uintptr_t(text));
    if (std::strstr(line, "-- BRMScan(") == nullptr)
        return 0;
    if (int (*call)() = gExitInsideTheScan) {
        gExitInsideTheScan = nullptr;
        gExitInsideTheScanResult = call();
    }
    return 0;
}

TEST_F(KeldEntry, AShutDownAskedFromTheDebugCallbackOfAScanIsRefused) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    ASSERT_EQ(Init(), 1);
    LQScannerSimDocument document;
    Sim().DefaultDocument(&document);
    ASSERT_EQ(Sim().AddDocument(board, &document), 1);
    ASSERT_EQ(Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(-1, ExitWhileTheScanRuns), 1);
    gExitInsideTheScanResult = 0;
    gExitInsideTheScan = Fn<int (*)()>("KELDExit");
    char line[256] = {};
    int quality = 0, contrast = 0, status[32] = {};
    const int scanned = Fn<int (*)(char*, char*, char*, char*, char*, int*, int*, int*)>("BRMScan")(
        const_cast<char*>("front.tif"), const_cast<char*>("rear.tif"), const_cast<char*>(""), const_cast<char*>(""),
        line, &quality, &contrast, status);
    Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(-1, nullptr);
    EXPECT_EQ(gExitInsideTheScan, nullptr) << "the scan was not traced";
    EXPECT_EQ(gExitInsideTheScanResult.load(), -1);
    EXPECT_GE(scanned, 0);
    EXPECT_STRNE(line, "");
    EXPECT_GT(std::filesystem::file_size("front.tif"), 0u);
    EXPECT_GT(std::filesystem::file_size("rear.tif"), 0u);
    EXPECT_EQ(Sim().OpenHandles(), 1);
    EXPECT_EQ(Exit(), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

// With the QV decoder chosen and parameter 2 at 0, the ini's MICR font key decides: 1 keeps the
// method and sets parameter 2; another value (the keys are tried in their order) makes the method
// exactly "QV" and opens the binding once more before the configuration is read.
std::vector<std::string> gEntryTexts;
int KeepEntryText(uint64_t text) {
    gEntryTexts.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

TEST_F(KeldEntry, TheMicrFontKeyDecidesWhetherTheQvMethodOpensTheBindingAgain) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    struct Case {
        const char* ini;
        const char* method;
        int opensBeforeConfiguration;
        bool methodCut;
    };
    const Case cases[] = {
        {"[ACQ. SETUP]\nMICR: font=1\n", "QVX", 1, false},
        {"[ACQ. SETUP]\nMICR: font=2\n", "QVX", 2, true},
        {"[ACQ. SETUP]\nMICR: Font=2\n", "QVX", 2, true},
        {"[Setup]\nMICR: Font=3\n", "QVX", 2, true},
        {"[ACQ. SETUP]\nMICR: font=65535\n[Setup]\nMICR: Font=1\n", "QVX", 1, false},
        {"[ACQ. SETUP]\n", "QVX", 1, false},
        {"[ACQ. SETUP]\nMICR: font=2\n", "E13", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + c.method);
        WriteIni(c.ini);
        SetParam(2, 0); // kept, though no scanner is open yet to answer for it
        SetString(159, c.method);
        gEntryTexts.clear();
        ASSERT_EQ(Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(-1, KeepEntryText), 1);
        ASSERT_EQ(Init(), 1);
        Fn<int (*)(int, int (*)(uint64_t))>("funcSetUpCallBack")(-1, nullptr);
        int opens = 0;
        bool cut = false;
        for (const std::string& text : gEntryTexts) {
            if (text.find("After funcLQ400GetIniFile") != std::string::npos)
                break;
            opens += text.find("-- Before LQ2OpenConnection") != std::string::npos;
            cut = cut || text.find("funcLQ400SetString(159)  (QV),") != std::string::npos;
        }
        EXPECT_EQ(opens, c.opensBeforeConfiguration);
        EXPECT_EQ(cut, c.methodCut);
        EXPECT_EQ(Sim().OpenHandles(), 1);
        ASSERT_EQ(Exit(), 1);
    }
}

TEST_F(KeldEntry, AFailedConfigurationSendClosesTheConnection) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    // The first initialisation identifies the model; the second then sends its configuration.
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(Exit(), 1);
    // The connection's own set-up passes; the configuration sent after it is refused.
    LQScannerSimFault fault{};
    fault.kind = LQSCANNERSIM_FAULT_STALL;
    fault.request = 0x11;
    fault.index = 2;
    fault.skip = 8;
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    // The driver layer reports the refused send as its "no connection" error.
    EXPECT_EQ(Init(), -235);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    EXPECT_EQ(Exit(), -100);
}

TEST_F(KeldEntry, VersionTexts) {
    EXPECT_EQ(Fn<int (*)()>("BRMAPIVersion")(), 1211);
    EXPECT_EQ(Fn<int (*)()>("BRMAPISupportedScanners")(), 1664);
    char text[16];
    std::memset(text, 0x55, sizeof text);
    EXPECT_EQ(Fn<int (*)(char*)>("BRMAPIDate")(text), 10);
    EXPECT_STREQ(text, "2014:08:26");
    EXPECT_EQ(static_cast<unsigned char>(text[11]), 0x55u);
}

TEST_F(KeldEntry, ADeviceParameterChangeSendsANewScannerSection) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\nAcq: Resolution=1\n");
    // The initialisation sends the device configuration of the identified scanner; a read of the
    // ini keeps it, and from then on single changes send it again.
    Sim().ClearLog();
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(Fn<int (*)(char*)>("KELDReadConfig")(const_cast<char*>("keldscan.ini")), 1);
    auto ids = SentIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x23), ids.end());
    // Parameter 109 (image wait) is no device setting; 133 (double-feed delay) is.
    Sim().ClearLog();
    SetParam(109, 5000);
    ids = SentIds();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 0x23), ids.end());
    ASSERT_GE(SetParam(133, 45), 0);
    ids = SentIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x23), ids.end());
}

TEST_F(KeldEntry, AScannerLeavingTheBusGivesAConvertedDriverError) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(Sim().Detach(board), 1);
    unsigned char adapter = 0, target = 0;
    char vendor[32], product[32], release[32];
    const int info = Fn<int (*)(unsigned char*, unsigned char*, char*, char*, char*, int)>("KELDGetScannerInfo")(
        &adapter, &target, vendor, product, release, 0);
    // The generation answers, whatever the scanner's reply; the texts stay empty.
    EXPECT_EQ(info, 200);
    EXPECT_STREQ(vendor, "");
}

TEST_F(KeldEntry, TheScsiGenerationsStubsAndDispatchersAnswerTheirFixedCodes) {
    static const char* const stubs[] = {
        "SendASPI32Command", "GetASPI32SupportInfo", "scsi_tx_cmd", "scsi_rx_cmd", "wait_cmd_complete",
        "LQScsiIdGetInfo", "LQInit", "LQScannerInfo", "LQSetConfig", "LQCalib", "LQReadConfig", "LQUpdateFirmw",
        "LQReadCounters", "LQReadSN", "LQOpenScan", "LQCloseScan", "LQScanDoc", "LQScanDocToMem", "LQGetStatus",
        "LQClearErrors", "LQEject", "LQUpdPrtString", "LQStringIJ", "LQUpdPrtBitmap", "LQDwlPrinterFont",
        "LQClearPrintArea", "LQGetRIDO", "LQGetExtraRIDO", "LQSetDestinationPocket", "LQSetImageMemoryAcq",
        "LQReadFromMemory", "LQReadCodeline", "LQReadImageToFile", "LQReadImageToMem", "LQGetParam",
        "LQINITHandshake", "LQInquiryStatus", "LQTracer", "funcScanScan"};
    for (const char* name : stubs)
        EXPECT_EQ(Fn<int (*)()>(name)(), -125) << name;
    EXPECT_EQ(Fn<int (*)(int, char*)>("funcLoadLQ4DLL")(400, const_cast<char*>("./driver")), -125);
    EXPECT_EQ(Fn<int (*)(int)>("funcUnLoadLQ4DLL")(0), 1);
    EXPECT_EQ(Fn<int (*)()>("funcLoadFont")(), 1);
    EXPECT_EQ(Fn<int (*)()>("funcUnLoadFont")(), 0);
    const int before = Fn<int (*)()>("funcDelaySCSI")();
    EXPECT_GE(Fn<int (*)()>("funcDelaySCSI")(), before);

    const auto gestErr = Fn<int (*)()>("funcGestErr");
    const auto statusMore = Fn<int (*)(unsigned char*, int)>("funcGetScannerStatusMore");
    const auto eject = Fn<int (*)()>("eject_document");
    const auto clear = Fn<int (*)(long, long, long, long, long, long)>("clear_Scan_errs");
    const auto printString = Fn<int (*)(int, unsigned short*)>("funcSendPrtBMPString");
    unsigned short empty[1] = {0}, text[2] = {'A', 0};
    unsigned char status[64] = {};
    EXPECT_EQ(printString(0, nullptr), 1);
    EXPECT_EQ(printString(0, empty), 1);

    // No scanner: a failed initialisation leaves no generation, and the SCSI paths answer.
    WriteIni("[ACQ. SETUP]\n");
    ASSERT_LT(Init(), 0);
    EXPECT_EQ(gestErr(), -124);
    EXPECT_EQ(eject(), -542);
    EXPECT_EQ(clear(0, 0, 0, 0, 0, 0), -549);
    EXPECT_EQ(statusMore(status, 0), -211);
    EXPECT_EQ(printString(0, text), -211);

    // The LQ2 generation converts the stubs' answer as its own.
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(statusMore(status, 0), -213);
    EXPECT_EQ(printString(0, text), -213);
    EXPECT_EQ(clear(1, 2, 3, 4, 5, 6), -549);
}

TEST_F(KeldEntry, IdentificationTextsOfTheExports) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    ASSERT_EQ(Init(), 1);
    unsigned char adapter = 0, target = 0;
    char vendor[32], product[32], release[32];
    EXPECT_EQ(Fn<int (*)(unsigned char*, unsigned char*, char*, char*, char*, int)>("KELDGetScannerInfo")(
                  &adapter, &target, vendor, product, release, 0),
              200);
    EXPECT_STREQ(vendor, "BRM Corporation");
    EXPECT_STREQ(product, "Ledgerline Scanner Re240");
    char serial[32];
    unsigned documents = 1, time = 1;
    EXPECT_EQ(Fn<int (*)(char*, unsigned*, unsigned*)>("KELDGetScannerSerialNumber")(serial, &documents, &time), 200);
    EXPECT_GT(std::strlen(serial), 0u);
}

// Longer identification texts than the clients' 32-byte buffers hold: each export hands out at most
// 31 characters and its terminator, and writes nothing beyond.
TEST_F(KeldEntry, IdentificationTextsAreCutForTheClientsBuffers) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    const std::string vendor = "BRM Corporation of the Northern Lakes", product = "Ledgerline Scanner Re240 Duplex Plus";
    const std::string release = "1.2.0.0-build-77-extra", serial = "7ABCDEFGHIJKLMNOPQRSTUV";
    ASSERT_LT(vendor.size(), sizeof config.manufacturer);
    ASSERT_LT(product.size(), sizeof config.model);
    ASSERT_LT(release.size(), sizeof config.release);
    ASSERT_LT(serial.size(), sizeof config.serial);
    std::snprintf(config.manufacturer, sizeof config.manufacturer, "%s", vendor.c_str());
    std::snprintf(config.model, sizeof config.model, "%s", product.c_str());
    std::snprintf(config.release, sizeof config.release, "%s", release.c_str());
    std::snprintf(config.serial, sizeof config.serial, "%s", serial.c_str());
    uint32_t device = 0;
    ASSERT_EQ(Sim().Attach(&config, &device), 1);
    WriteIni("[ACQ. SETUP]\n");
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(GetParam(167), 240);
    // 32 bytes each, then a guard.
    struct Text {
        char bytes[32 + 8];
        std::string Kept() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
        bool GuardIntact() const {
            return std::all_of(bytes + 32, bytes + sizeof bytes, [](char c) { return c == '#'; });
        }
    } texts[4];
    for (Text& t : texts)
        std::memset(t.bytes, '#', sizeof t.bytes);
    unsigned char adapter = 0, target = 0;
    ASSERT_EQ(Fn<int (*)(unsigned char*, unsigned char*, char*, char*, char*, int)>("KELDGetScannerInfo")(
                  &adapter, &target, texts[0].bytes, texts[1].bytes, texts[2].bytes, 0),
              200);
    unsigned documents = 0, time = 0;
    ASSERT_EQ(Fn<int (*)(char*, unsigned*, unsigned*)>("KELDGetScannerSerialNumber")(texts[3].bytes, &documents, &time),
              200);
    EXPECT_EQ(texts[0].Kept(), vendor.substr(0, 31));
    EXPECT_EQ(texts[1].Kept(), product.substr(0, 31));
    EXPECT_EQ(texts[2].Kept(), release);
    EXPECT_EQ(texts[3].Kept(), serial);
    for (const Text& t : texts) {
        EXPECT_LE(t.Kept().size(), 31u);
        EXPECT_TRUE(t.GuardIntact());
    }
}

} // namespace
