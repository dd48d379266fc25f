// The driver layer's exports in the real libBRMAPI.so: connection slots, last errors, the
// environment and its cache-file flag, over the simulated scanner.

#include "CheckedFile.h"
#include "FifoReleaser.h"
#include "SimFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace brmtest;

namespace {

const char* const kExports[] = {
    "LQ2ClearErrors", "LQ2ClearPowerOnFlag", "LQ2CloseConnection", "LQ2DiagStart", "LQ2DisableScan",
    "LQ2EjectDocument", "LQ2EnableEarlyScan", "LQ2EnablePartialScan", "LQ2EnableScan", "LQ2Frank",
    "LQ2GetCfgData", "LQ2GetDescriptorData", "LQ2GetDiagnosticInfo", "LQ2GetDllRelease",
    "LQ2GetFrontImageDIBPtr", "LQ2GetInfo", "LQ2GetLastError", "LQ2GetMechConfig", "LQ2GetMicrCodelinePtr",
    "LQ2GetMicrPtr", "LQ2GetOperatingMode", "LQ2GetRearImageDIBPtr", "LQ2GetStatus", "LQ2InitDeviceFromFile",
    "LQ2InitDeviceFromMem", "LQ2MaintenanceMode", "LQ2OpenConnection", "LQ2ReadNewImage", "LQ2Rs232Rx",
    "LQ2Rs232Tx", "LQ2SaveImageBmp", "LQ2SelectImageTypeToRead", "LQ2SelectMicrAlternateCh", "LQ2SelfCalib",
    "LQ2SendPrinterData", "LQ2SetBmpToPrint", "LQ2SetBmpToPrintEX", "LQ2SetCfgData", "LQ2SetConfig_MicrAgc",
    "LQ2SetConfig_MicrGain", "LQ2SetConfig_ScanMode", "LQ2SetDestinationPocket", "LQ2SetDestinationPocketEx",
    "LQ2SetDocEventFunction", "LQ2SetEnv", "LQ2SetEnvMem", "LQ2SetEventFunction", "LQ2SetMechConfig",
    "LQ2StringToPrint", "LQ2StringToPrintEX", "LQ2StringToPrintEx2", "LQ2UpdateFirmw", "LqUnitTest",
};

class Lq2ApiTest : public SimLibraryTest {
protected:
    Lq2ApiTest() : SimLibraryTest("brm-lq2") {}
    void TearDown() override {
        CloseConnections();
        SimLibraryTest::TearDown();
    }
    int LastError() { return Fn<int (*)()>("LQ2GetLastError")(); }
    int Open(int mode) { return Fn<int (*)(int, int, unsigned)>("LQ2OpenConnection")(mode, 5, 0); }
    int Close(int index) { return Fn<int (*)(int)>("LQ2CloseConnection")(index); }
};

TEST_F(Lq2ApiTest, TheFiftyThreeExportsAreThere) {
    EXPECT_EQ(std::size(kExports), 53u);
    for (const char* name : kExports)
        EXPECT_NE(dlsym(lib_, name), nullptr) << name;
    EXPECT_EQ(Fn<int (*)()>("LqUnitTest")(), 1);
    EXPECT_EQ(Fn<int (*)()>("LQ2DiagStart")(), 0);
    EXPECT_STREQ(Fn<char* (*)()>("LQ2GetDllRelease")(), "Rev 2.2.2.2");
}

TEST_F(Lq2ApiTest, SlotsAndLastErrors) {
    // No scanner: the device does not connect and the slot stays empty.
    EXPECT_EQ(Open(0), 0);
    EXPECT_EQ(LastError(), -4);
    EXPECT_EQ(Open(1), 1);
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(Open(2), 2);
    EXPECT_EQ(Close(1), 1);
    EXPECT_EQ(Open(1), 1); // the lowest empty slot again
    for (int i = 3; i <= 32; ++i)
        ASSERT_EQ(Open(1), i);
    EXPECT_EQ(Open(1), 0);
    EXPECT_EQ(LastError(), -3);

    // A device without a model: model operations fail, the facade's own ones answer.
    EXPECT_EQ(Fn<int (*)(int)>("LQ2EnableScan")(1), 0);
    EXPECT_EQ(LastError(), -1);
    EXPECT_EQ(Fn<int (*)(int, unsigned short, unsigned short, unsigned short)>("LQ2Frank")(1, 3, 0, 0), -1);
    EXPECT_EQ(LastError(), -5);
    unsigned status = 9;
    EXPECT_EQ(Fn<int (*)(int, unsigned*, unsigned*)>("LQ2GetStatus")(1, &status, nullptr), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(Fn<int (*)(int, int)>("LQ2SelectMicrAlternateCh")(1, 1), 1);
    EXPECT_EQ(LastError(), 0);
    char text[8] = "x";
    EXPECT_EQ(Fn<int (*)(int, char*, int)>("LQ2GetDiagnosticInfo")(1, text, 8), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Fn<void* (*)(int)>("LQ2GetFrontImageDIBPtr")(1), nullptr);
    EXPECT_EQ(LastError(), -1);
    EXPECT_EQ(Fn<int (*)(int, const char*, const char*, int)>("LQ2SaveImageBmp")(40, "f.bmp", "", 0), 0);
    EXPECT_EQ(Fn<int (*)(int, const char*, const char*, int)>("LQ2SaveImageBmp")(1, "f.bmp", "", 0), 0);
    EXPECT_FALSE(std::filesystem::exists("f.bmp")); // no image, no file left

    // Indices outside 1 to 32 and empty slots.
    EXPECT_EQ(Close(0), 0);
    EXPECT_EQ(LastError(), -2);
    EXPECT_EQ(Fn<int (*)(int)>("LQ2EnableScan")(33), 0);
    EXPECT_EQ(LastError(), -2);
    EXPECT_EQ(Close(32), 1);
    EXPECT_EQ(Close(32), 0);
    EXPECT_EQ(LastError(), -5);
    EXPECT_EQ(Fn<int (*)(int, unsigned*, unsigned*)>("LQ2GetStatus")(32, &status, nullptr), 0);
    EXPECT_EQ(LastError(), -5);

    // The settings reach no model: refused with -5, the named file still written.
    EXPECT_EQ(Fn<int (*)(int, const char*, const char*, const char*)>("LQ2InitDeviceFromMem")(
                  1, "[S]\nA=1\n", "S", "saved.ini"),
              0);
    EXPECT_EQ(LastError(), -5);
    EXPECT_TRUE(std::filesystem::exists("saved.ini"));

    // The firmware update: a missing file, then refused while connections are open.
    EXPECT_EQ(Fn<int (*)(int, const char*)>("LQ2UpdateFirmw")(7, "missing.bin"), 0);
    EXPECT_EQ(LastError(), 2);
    std::ofstream("fw.bin") << "data";
    EXPECT_EQ(Fn<int (*)(int, const char*)>("LQ2UpdateFirmw")(1, "fw.bin"), 0);
    EXPECT_EQ(LastError(), -1);
}

TEST_F(Lq2ApiTest, ABoardMatchingNeitherFamilyIsClosedAgain) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    std::snprintf(config.model, sizeof config.model, "%s", "Other Scanner");
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    EXPECT_EQ(Open(0), 0);
    EXPECT_EQ(LastError(), -4);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    // A board of the 24x family starts its model and connects; closed, no handle stays open.
    Sim().Reset();
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    EXPECT_EQ(Open(0), 1);
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(Close(1), 1);
    EXPECT_EQ(Sim().OpenHandles(), 0);
}

TEST_F(Lq2ApiTest, TheEnvironmentDecidesWhetherTheCacheFileIsWritten) {
    auto setEnv = Fn<int (*)(const char*, const char*)>("LQ2SetEnv");
    auto setEnvMem = Fn<int (*)(const char*, const char*, const char*)>("LQ2SetEnvMem");
    EXPECT_EQ(setEnv(nullptr, nullptr), 0); // no "./LQ2Descriptors.ini"
    EXPECT_EQ(LastError(), -1);
    std::ofstream("LQ2Descriptors.ini") << "[DEFAULT]\nFILE_WRITE_ALLOWED=0\nRE240_Firmw=x.bin\n";
    EXPECT_EQ(setEnv(nullptr, nullptr), 1);
    EXPECT_EQ(LastError(), 0);
    auto* flag = static_cast<unsigned char*>(dlsym(lib_, "fileWriteAllowed"));
    EXPECT_EQ(flag, nullptr); // the flag is not exported
    // The flag's effect is seen through the library's own cache file in the mechanical tests; here
    // the in-memory form loads its text and writes the named file.
    EXPECT_EQ(setEnvMem("[DEFAULT]\nFILE_WRITE_ALLOWED=1\n", "DEFAULT", "env.ini"), 1);
    EXPECT_TRUE(std::filesystem::exists("env.ini"));

    // A connecting RE240 reads its mechanical configuration: the cache file is written while the
    // environment file allows it (any value but 0), never after the in-memory form.
    Attach(LQSCANNERSIM_BOARD_RE240);
    const struct {
        std::function<int()> load;
        bool written;
    } cases[] = {
        {[&] { return setEnvMem("[DEFAULT]\nFILE_WRITE_ALLOWED=1\n", "DEFAULT", nullptr); }, false},
        {[&] { return setEnv(nullptr, nullptr); }, false},
        {[&] {
             std::ofstream("other.ini") << "[S]\nFILE_WRITE_ALLOWED=7\n";
             return setEnv("other.ini", "S");
         },
         true},
        {[&] { return setEnvMem("", nullptr, nullptr); }, false},
        {[&] {
             std::ofstream("other.ini") << "[S]\nRE240_Firmw=x.bin\n";
             return setEnv("other.ini", "S");
         },
         true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        std::filesystem::remove("Eeprom.dat");
        cases[i].load();
        ASSERT_EQ(Open(0), 1);
        EXPECT_EQ(std::filesystem::exists("Eeprom.dat"), cases[i].written);
        EXPECT_EQ(Close(1), 1);
    }
}

} // namespace

namespace {

std::string FileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Every export with a length, count or size, called on a connected RE240 with values below zero
// (and, for the unsigned length, beyond the int range): each answers 0 with last error -1 and a
// line naming it, and writes nothing into the caller's buffer.
TEST_F(Lq2ApiTest, NegativeAndHugeLengthsCountsAndSizesAreRefusedOnAConnectedScanner) {
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    ASSERT_EQ(Open(0), 1);
    unsigned char buffer[64];
    int received = 7;
    unsigned length = 0;
    struct Call {
        const char* name;
        std::function<int(int)> call;
    };
    const std::vector<Call> calls = {
        {"LQ2GetCfgData", [&](int v) { return Fn<int (*)(int, int, unsigned char*, int)>("LQ2GetCfgData")(1, 1, buffer, v); }},
        {"LQ2GetCfgData", [&](int v) { return Fn<int (*)(int, int, unsigned char*, int)>("LQ2GetCfgData")(1, 12, buffer, v); }},
        {"LQ2SetCfgData", [&](int v) { return Fn<int (*)(int, int, unsigned char*, int)>("LQ2SetCfgData")(1, 5, buffer, v); }},
        {"LQ2SetBmpToPrintEX",
         [&](int v) { return Fn<int (*)(int, unsigned char*, int, int, int, int)>("LQ2SetBmpToPrint")(1, buffer, v, 8, 0, 1); }},
        {"LQ2SetBmpToPrintEX",
         [&](int v) { return Fn<int (*)(int, unsigned char*, int, int, int, int)>("LQ2SetBmpToPrint")(1, buffer, 8, v, 0, 1); }},
        {"LQ2SetBmpToPrintEX", [&](int v) {
             return Fn<int (*)(int, unsigned char*, int, int, int, int, unsigned)>("LQ2SetBmpToPrintEX")(1, buffer, v, v, 0, 0, 0);
         }},
        {"LQ2StringToPrintEX",
         [&](int v) { return Fn<int (*)(int, unsigned char*, int, int, unsigned)>("LQ2StringToPrint")(1, buffer, v, 0, 0); }},
        {"LQ2StringToPrintEx2", [&](int v) {
             return Fn<int (*)(int, unsigned char, unsigned char*, int, int, int, unsigned)>("LQ2StringToPrintEx2")(1, 0, buffer, v, 0, 0, 0);
         }},
        {"LQ2Rs232Tx", [&](int v) { return Fn<int (*)(int, unsigned char*, int, int)>("LQ2Rs232Tx")(1, buffer, v, 0); }},
        {"LQ2Rs232Rx",
         [&](int v) { return Fn<int (*)(int, unsigned char*, int, int*, int)>("LQ2Rs232Rx")(1, buffer, v, &received, 0); }},
        {"LQ2GetDescriptorData", [&](int v) {
             return Fn<int (*)(int, int, unsigned char*, int, unsigned*)>("LQ2GetDescriptorData")(1, 0, buffer, v, &length);
         }},
        {"LQ2GetInfo", [&](int v) { return Fn<int (*)(int, char*, unsigned)>("LQ2GetInfo")(1, reinterpret_cast<char*>(buffer), unsigned(v)); }},
    };
    for (const Call& c : calls) {
        for (int value : {-1, -2, INT32_MIN}) {
            std::memset(buffer, 0x5A, sizeof buffer);
            EXPECT_EQ(c.call(value), 0) << c.name << " " << value;
            EXPECT_EQ(LastError(), -1) << c.name << " " << value;
            EXPECT_EQ(buffer[0], 0x5A) << c.name << " " << value;
            EXPECT_NE(FileText("OutputDebugString.log").find("ERROR: " + std::string(c.name) + " refused: "),
                      std::string::npos)
                << c.name;
        }
    }
    EXPECT_EQ(received, 0);
    char text[8] = "x";
    EXPECT_EQ(Fn<int (*)(int, char*, int)>("LQ2GetDiagnosticInfo")(1, text, -1), 0);
    EXPECT_STREQ(text, "x");

    // Indices and kinds out of range keep their own answers; the connection still works.
    for (int index : {-1, INT32_MIN, 33}) {
        EXPECT_EQ(Fn<int (*)(int, int, unsigned char*, int)>("LQ2GetCfgData")(index, 1, buffer, 16), 0);
        EXPECT_EQ(LastError(), -2);
    }
    for (int kind : {-1, INT32_MIN}) {
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(Fn<int (*)(int, int, unsigned char*, int)>("LQ2GetCfgData")(1, kind, buffer, 16), 0);
        EXPECT_EQ(buffer[0], 0);
    }
    EXPECT_EQ(Fn<int (*)(int, unsigned char*, int, int, int, int)>("LQ2SetBmpToPrint")(1, buffer, 8, 8, 0, 1), 1);
    EXPECT_EQ(LastError(), 0);
}

// A CFG file planted as a pipe, on a 24x and on a 1xx: LQ2SetMechConfig answers 0 within a second,
// with a line naming the file.
TEST_F(Lq2ApiTest, ACfgFileThatIsAPipeFailsTheMechanicalConfigurationAtOnce) {
    const auto setMechConfig = Fn<int (*)(int, unsigned char*, int)>("LQ2SetMechConfig");
    for (int board : {LQSCANNERSIM_BOARD_RE240, LQSCANNERSIM_BOARD_VU30}) {
        const std::string name = "pipe" + std::to_string(board) + ".cfg";
        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
        Attach(board);
        ASSERT_EQ(Open(0), 1) << board;
        int result = -1;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] {
            result = setMechConfig(1, reinterpret_cast<unsigned char*>(const_cast<char*>(name.c_str())), 1);
        })) << board;
        EXPECT_EQ(result, 0) << board;
        EXPECT_NE(
            FileText("OutputDebugString.log").find("ERROR: file " + name + " refused: not a regular file"),
            std::string::npos)
            << board;
        EXPECT_EQ(Close(1), 1);
        Sim().Reset();
    }
}

// Saving the images of a connection that holds none (a slot without a model, a scanner with no
// document in its track): the call fails and files already under the names keep their bytes.
TEST_F(Lq2ApiTest, SavingImagesThatAreNotThereLeavesTheFilesAsTheyWere) {
    const auto save = Fn<int (*)(int, const char*, const char*, int)>("LQ2SaveImageBmp");
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(Open(1), 1);
    ASSERT_EQ(Open(0), 2);
    for (int index : {1, 2}) {
        for (int reset : {0, 1}) {
            SCOPED_TRACE("index " + std::to_string(index) + " reset " + std::to_string(reset));
            std::ofstream("front.bmp") << "an older front";
            std::ofstream("rear.bmp") << "an older rear";
            EXPECT_EQ(save(index, "front.bmp", "rear.bmp", reset), 0);
            EXPECT_EQ(FileText("front.bmp"), "an older front");
            EXPECT_EQ(FileText("rear.bmp"), "an older rear");
            EXPECT_EQ(save(index, nullptr, "rear.bmp", reset), 0);
            EXPECT_EQ(FileText("rear.bmp"), "an older rear");
        }
    }
}

// Settings from an ini file: one that reads reaches the device and is written back as the device
// loaded it, a missing one is created. One that is there but is not read (a pipe, a folder, larger
// than any ini) fails the call with last error -1 and keeps what it holds.
TEST_F(Lq2ApiTest, AnIniFileThatIsThereButNotReadIsNeitherAppliedNorWrittenOver) {
    const auto fromFile = Fn<int (*)(int, const char*, const char*)>("LQ2InitDeviceFromFile");
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(Open(0), 1);
    std::ofstream("scanner.ini") << "[S]\nFRONT_IMG Enable=1\n";
    EXPECT_EQ(fromFile(1, "scanner.ini", "S"), 1);
    EXPECT_EQ(LastError(), 0);
    EXPECT_NE(FileText("scanner.ini").find("FRONT_IMG Enable"), std::string::npos);
    fromFile(1, "missing.ini", "S");
    EXPECT_TRUE(std::filesystem::exists("missing.ini"));

    const std::string large = "[S]\nFRONT_IMG Enable=1\n;" + std::string(size_t(brm::kTextFileLimit), ' ') + "\n";
    std::ofstream("large.ini", std::ios::binary) << large;
    ASSERT_EQ(::mkfifo("pipe.ini", 0600), 0);
    std::filesystem::create_directory("folder.ini");
    for (const char* name : {"large.ini", "pipe.ini", "folder.ini"}) {
        SCOPED_TRACE(name);
        int result = -1;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond("pipe.ini", [&] { result = fromFile(1, name, "S"); }));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(LastError(), -1);
    }
    EXPECT_EQ(std::filesystem::file_size("large.ini"), large.size());
    EXPECT_TRUE(FileText("large.ini") == large) << "large.ini was written over";
    EXPECT_TRUE(std::filesystem::is_fifo("pipe.ini"));
    EXPECT_TRUE(std::filesystem::is_directory("folder.ini"));
    // The connection still takes settings.
    EXPECT_EQ(fromFile(1, "scanner.ini", "S"), 1);
    EXPECT_EQ(LastError(), 0);
}

// Two threads opening connections at once: each of the 32 indices goes to one of them, every
// device opened has its slot, and all of them close.
TEST_F(Lq2ApiTest, ConnectionsOpenedFromTwoThreadsAtOnceEachGetASlotOfTheirOwn) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<int> got[2];
        std::atomic<int> ready{0};
        auto opener = [&](std::vector<int>& indices) {
            // Both start together (or after ten seconds, whichever comes first).
            ready.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (ready.load() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            for (int i = 0; i < 16; ++i)
                indices.push_back(Open(1));
        };
        std::thread first(opener, std::ref(got[0]));
        std::thread second(opener, std::ref(got[1]));
        first.join();
        second.join();
        std::vector<int> all(got[0]);
        all.insert(all.end(), got[1].begin(), got[1].end());
        std::sort(all.begin(), all.end());
        std::vector<int> expected(32);
        std::iota(expected.begin(), expected.end(), 1);
        ASSERT_EQ(all, expected);
        EXPECT_EQ(Open(1), 0);
        EXPECT_EQ(LastError(), -3);
        for (int index = 1; index <= 32; ++index)
            ASSERT_EQ(Close(index), 1) << index;
    }
}

// The release text read on two threads at once is whole on both (the thread checker sees a text
// written while another thread reads it).
TEST_F(Lq2ApiTest, TheReleaseTextReadFromTwoThreadsAtOnceIsWhole) {
    const auto release = Fn<char* (*)()>("LQ2GetDllRelease");
    std::atomic<int> ready{0}, whole{0};
    auto reader = [&] {
        ready.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ready.load() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        int good = 0;
        for (int i = 0; i < 2000; ++i)
            good += std::string(release()) == "Rev 2.2.2.2";
        whole.fetch_add(good);
    };
    std::thread first(reader), second(reader);
    first.join();
    second.join();
    EXPECT_EQ(whole.load(), 4000);
}

namespace {

void* g_CallingBack = nullptr;
int g_CallsBack = 0;

// A kind-0 event function that closes the connection it was registered on.
void CloseFromTheEventFunction(uint32_t kind, uint64_t value) {
    ++g_CallsBack;
    if (kind == 0 && value == 0)
        reinterpret_cast<int (*)(int)>(dlsym(g_CallingBack, "LQ2CloseConnection"))(1);
}

} // namespace

// The kind-0 function of a connected scanner runs inside LQ2SetEventFunction on the caller's thread
// and may call the library again there: here it closes its own connection.
TEST_F(Lq2ApiTest, AnEventFunctionCallingBackIntoTheLibraryFromInsideItsRegistrationReturns) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(Open(0), 1);
    g_CallingBack = lib_;
    g_CallsBack = 0;
    const auto setEvent = Fn<int (*)(int, int, void (*)(uint32_t, uint64_t))>("LQ2SetEventFunction");
    std::packaged_task<int()> registration([&] { return setEvent(1, 0, CloseFromTheEventFunction); });
    std::future<int> result = registration.get_future();
    std::thread(std::move(registration)).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "LQ2SetEventFunction did not return";
        std::_Exit(1); // the registering thread holds the library
    }
    EXPECT_EQ(result.get(), 1);
    EXPECT_EQ(g_CallsBack, 1);
    EXPECT_EQ(Close(1), 0);
    EXPECT_EQ(LastError(), -5);
    EXPECT_EQ(Sim().OpenHandles(), 0);
}
