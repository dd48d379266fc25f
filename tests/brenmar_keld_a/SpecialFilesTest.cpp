// Files the real libBRMAPI.so opens by name, planted as pipes, devices, oversized files and links:
// every call answers within a second with a line naming the file, nothing is written through a
// link, and the scanner still opens and closes.

#include "FifoReleaser.h"
#include "KeldLibraryTest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace brmtest;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What is planted under a name: each kind the library must refuse.
enum class Kind { Fifo, Zero, Oversized };

const char* KindName(Kind kind) {
    return kind == Kind::Fifo ? "pipe" : kind == Kind::Zero ? "device" : "oversized";
}

// A name of its own for each kind: a repeated refusal of one name is reported once.
std::string Named(const char* base, Kind kind) { return std::string(KindName(kind)) + "-" + base; }

void Plant(const fs::path& path, Kind kind, uint64_t oversize = 0) {
    std::error_code ignored;
    fs::remove(path, ignored);
    switch (kind) {
    case Kind::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case Kind::Zero:
        fs::create_symlink("/dev/zero", path);
        break;
    case Kind::Oversized: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(oversize)), 0);
        ::close(fd);
        break;
    }
    }
}

// Unblocks a library call stuck on a pipe after a few seconds (the test then fails on its time
// instead of hanging): opening both ends lets a blocked open through.
class PipeRelease {
public:
    explicit PipeRelease(std::vector<fs::path> pipes) : m_Pipes(std::move(pipes)), m_Thread([this] { Run(); }) {}
    ~PipeRelease() {
        m_Done = true;
        m_Thread.join();
    }

private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        while (!m_Done) {
            std::this_thread::sleep_for(50ms);
            if (std::chrono::steady_clock::now() - start < 3s)
                continue;
            for (const fs::path& pipe : m_Pipes) {
                const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    std::vector<fs::path> m_Pipes;
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

class SpecialFiles : public KeldLibraryTest {
protected:
    SpecialFiles() : KeldLibraryTest("brm-special") {}
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        KeldLibraryTest::SetUp();
    }
    // Runs the call, which must answer within a second; the pipes it may block on are released
    // after three.
    template <typename Call>
    auto Timed(Call call, const std::vector<fs::path>& pipes = {}) {
        PipeRelease release(pipes);
        const auto start = std::chrono::steady_clock::now();
        auto result = call();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        return result;
    }
    static bool Logged(const std::string& name, const char* why = "") {
        return FileText("OutputDebugString.log").find("ERROR: file " + name + " refused: " + why) != std::string::npos;
    }
    // A full open and close of the RE240 with its ini, all within a second.
    void InitialiseAndClose(const std::vector<fs::path>& pipes) {
        Attach(LQSCANNERSIM_BOARD_RE240);
        EXPECT_EQ(Timed([&] { return Init(); }, pipes), 1);
        EXPECT_GT(Sim().OpenHandles(), 0);
        EXPECT_EQ(Exit(), 1);
        EXPECT_EQ(Sim().OpenHandles(), 0);
    }
};

TEST_F(SpecialFiles, AFirmwareFileThatIsNoRegularFileOrTooLargeIsRefused) {
    const auto update = Fn<int (*)(int, const char*)>("LQ2UpdateFirmw");
    for (Kind kind : {Kind::Fifo, Kind::Zero, Kind::Oversized}) {
        const std::string name = Named("firmware.bin", kind);
        Plant(name, kind, (16u << 20) + 1);
        EXPECT_EQ(Timed([&] { return update(1, name.c_str()); }, {name}), 0) << name;
        EXPECT_EQ(Fn<int (*)()>("LQ2GetLastError")(), 2) << name;
        EXPECT_TRUE(Logged(name)) << name;
    }
}

// Every call that opens a caller's image file by name, given a pipe or a device in its place: the
// answer of a file that cannot be opened, within a second, and a line naming it.
TEST_F(SpecialFiles, AnImageFileThatIsNoRegularFileIsRefusedByEveryCallThatOpensOne) {
    std::ofstream("plain.bin") << std::string(300, 'x');
    const auto convert = Fn<int (*)(int, int, const char*, const char*, int*)>("BRM_CVT_TIFF_JPEG");
    const auto status = Fn<int (*)(const char*, int, int, void*, int, int, int, int, char*, char*, char*, int,
                                   int, int, int, int*)>("IQAStatus");
    const auto grey =
        Fn<int (*)(const char*, void*, int, int, int, int, char*, char*, char*, int, int, int, int, int*)>(
            "IQAStatusGray");
    const auto sizes =
        Fn<int (*)(const void*, const char*, const void*, const char*, int)>("IQAVerifySizeDocument");
    const auto combine = Fn<int16_t (*)(const char*, const char*)>("KELDCombineTIFFS");
    const auto checkMemory = Fn<int (*)(const char*, int, int)>("LoadCheckMemory");
    int size = 7;
    char text[64] = {};
    int words[32] = {};
    struct Case {
        const char* name;
        std::function<int(const char*)> call;
        int expected;
    };
    const Case cases[] = {
        {"convert.tif", [&](const char* p) { return convert(64, 32, p, "out.jpg", &size); }, -103},
        {"status.tif",
         [&](const char* p) {
             return status(p, 1, 0, nullptr, 0, 0, 0, 0, text, text, text, 0, 0, 0, 0, words);
         },
         -103},
        {"grey.jpg",
         [&](const char* p) { return grey(p, nullptr, 0, 0, 0, 0, text, text, text, 0, 0, 0, 0, words); },
         -1},
        {"size.tif", [&](const char* p) { return sizes(nullptr, p, nullptr, "plain.bin", 10); }, -552},
        {"first.tif", [&](const char* p) { return int(combine(p, "plain.bin")); }, -103},
        {"second.tif", [&](const char* p) { return int(combine("plain.bin", p)); }, -103},
        {"check.tif", [&](const char* p) { return checkMemory(p, 1, 0); }, 1},
    };
    for (Kind kind : {Kind::Fifo, Kind::Zero}) {
        for (const Case& c : cases) {
            const std::string name = Named(c.name, kind);
            Plant(name, kind);
            int result = 0;
            EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] { result = c.call(name.c_str()); }))
                << name;
            EXPECT_EQ(result, c.expected) << name;
            EXPECT_TRUE(Logged(name, "not a regular file")) << name;
        }
    }
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(fs::exists("out.jpg"));
}

// The remote monitor's start-up line reads the version of a library file in the working folder.
TEST_F(SpecialFiles, ALibraryFileForTheMonitorLineThatIsAPipeLeavesTheScannerOpening) {
    ::setenv("GANTRIX_HOME", fs::current_path().c_str(), 1);
    WriteIni("[ACQ. SETUP]\n");
    Plant("lq2dll.dll", Kind::Fifo);
    InitialiseAndClose({"lq2dll.dll"});
    ::unsetenv("GANTRIX_HOME");
    EXPECT_TRUE(Logged("lq2dll.dll", "not a regular file"));
}

TEST_F(SpecialFiles, AnIniOfTheInitialisationThatIsNoRegularFileIsRefused) {
    const auto initPath = Fn<int (*)(char*, char*, char*)>("KELDInitPath");
    Attach(LQSCANNERSIM_BOARD_RE240);
    for (Kind kind : {Kind::Fifo, Kind::Zero, Kind::Oversized}) {
        const std::string name = Named("user.ini", kind);
        Plant(name, kind, (16u << 20) + 1);
        const int result = Timed([&] { return initPath(nullptr, const_cast<char*>(name.c_str()), nullptr); }, {name});
        EXPECT_TRUE(Logged(name)) << name;
        // Refused as a missing ini is: no ini file, and nothing left open.
        EXPECT_EQ(result, -557) << name;
        EXPECT_EQ(Sim().OpenHandles(), 0) << name;
    }
}

TEST_F(SpecialFiles, AConfigurationFileToReadThatIsNoRegularFileReadsAsAMissingOne) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\n");
    ASSERT_EQ(Init(), 1);
    const auto readConfig = Fn<int (*)(char*)>("KELDReadConfig");
    const int missing = readConfig(const_cast<char*>("missing.cfg"));
    for (Kind kind : {Kind::Fifo, Kind::Zero, Kind::Oversized}) {
        const std::string name = Named("scanner.cfg", kind);
        Plant(name, kind, (16u << 20) + 1);
        EXPECT_EQ(Timed([&] { return readConfig(const_cast<char*>(name.c_str())); }, {name}), missing) << name;
        EXPECT_TRUE(Logged(name)) << name;
    }
}

TEST_F(SpecialFiles, APrinterFontOrEepromCacheThatIsNoRegularFileLeavesTheScannerOpening) {
    WriteIni("[ACQ. SETUP]\n");
    for (const char* name : {"Lq200_IJAsciiFont.bin", "Eeprom.dat"}) {
        for (Kind kind : {Kind::Fifo, Kind::Zero}) {
            Plant(name, kind);
            const size_t before = FileText("OutputDebugString.log").size();
            InitialiseAndClose({name});
            const std::string added = FileText("OutputDebugString.log").substr(before);
            EXPECT_NE(added.find(std::string(name) + " refused: "), std::string::npos) << name << " " << KindName(kind);
            Sim().Reset();
        }
    }
    // A cache larger than the EEPROM image it keeps is not read either.
    Plant("Eeprom.dat", Kind::Oversized, 29417);
    InitialiseAndClose({});
    EXPECT_TRUE(Logged("./Eeprom.dat", "larger"));
}

TEST_F(SpecialFiles, ASimulatorScenarioThatIsNoRegularFileIsNotLoaded) {
    const auto load = reinterpret_cast<int (*)(const char*)>(dlsym(Sim().handle, "LQScannerSim_LoadScenario"));
    ASSERT_NE(load, nullptr);
    for (Kind kind : {Kind::Fifo, Kind::Zero, Kind::Oversized}) {
        const std::string name = Named("scenario.json", kind);
        Plant(name, kind, (1u << 20) + 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Timed([&] { return load(name.c_str()); }, {name}), 0) << name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: file " + name + " refused: "), std::string::npos)
            << name;
    }
}

// The API log and the remote-monitor log in the working folder, planted before the library first
// writes them as a link to a file elsewhere or as a pipe: nothing is written behind them, the
// refusal is logged, and the scanner opens and closes.
class LibraryLogs : public SpecialFiles, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(LibraryLogs, AreNeverWrittenThroughALinkOrIntoAPipe) {
    const char* name = std::get<0>(GetParam());
    const bool pipe = std::get<1>(GetParam());
    fs::create_directory("elsewhere");
    ::setenv("GANTRIX_HOME", fs::current_path().c_str(), 1);
    WriteIni("[ACQ. SETUP]\nLog Messages=1\n");
    if (pipe)
        Plant(name, Kind::Fifo);
    else
        fs::create_symlink(fs::path("elsewhere") / name, name);
    InitialiseAndClose({name});
    ::unsetenv("GANTRIX_HOME");
    EXPECT_TRUE(fs::is_empty("elsewhere"));
    EXPECT_TRUE(Logged(std::string("./") + name)) << name;
}

INSTANTIATE_TEST_SUITE_P(LinkOrPipe, LibraryLogs,
                         ::testing::Combine(::testing::Values("keldapi.log", "keldapi.txt"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                             return std::string(std::strcmp(std::get<0>(info.param), "keldapi.log") == 0 ? "ApiLog"
                                                                                                         : "RemoteLog") +
                                    (std::get<1>(info.param) ? "Pipe" : "Link");
                         });

// Without a link the remote-monitor log is written where its name says.
TEST_F(SpecialFiles, TheRemoteMonitorLogIsWrittenInTheWorkingFolder) {
    ::setenv("GANTRIX_HOME", fs::current_path().c_str(), 1);
    WriteIni("[ACQ. SETUP]\n");
    InitialiseAndClose({});
    ::unsetenv("GANTRIX_HOME");
    EXPECT_TRUE(fs::is_regular_file("keldapi.txt"));
}

// The debug output is opened at the library's first line: it is planted before that.
class DebugOutput : public SpecialFiles, public ::testing::WithParamInterface<bool> {
protected:
    void BeforeFirstLine() override {
        testing::internal::CaptureStderr();
        if (GetParam()) {
            Plant("OutputDebugString.log", Kind::Fifo);
        } else {
            fs::create_directory("elsewhere");
            fs::create_symlink("elsewhere/debug.txt", "OutputDebugString.log");
        }
    }
};

TEST_P(DebugOutput, IsNeverWrittenThroughALinkOrIntoAPipe) {
    WriteIni("[ACQ. SETUP]\n");
    InitialiseAndClose({"OutputDebugString.log"});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: file OutputDebugString.log refused: "),
              std::string::npos);
    EXPECT_FALSE(fs::exists("elsewhere/debug.txt"));
}

INSTANTIATE_TEST_SUITE_P(LinkOrPipe, DebugOutput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Pipe" : "Link"; });

TEST_F(SpecialFiles, AMicrLogPlantedAsALinkIsNotWrittenThrough) {
    fs::create_directory("elsewhere");
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "resu3G%02d.log", i);
        fs::create_symlink(fs::path("elsewhere") / name, name);
    }
    Attach(LQSCANNERSIM_BOARD_RE240);
    WriteIni("[ACQ. SETUP]\nOCR MICR Verify Log=4\n");
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(Fn<int (*)(int)>("KELDGetParam")(117), 4);
    std::vector<uint16_t> samples(4096, 0x8000);
    char codeLine[256] = {}, confidence[256] = {};
    Fn<int (*)(uint16_t*, uint32_t, char*, char*)>("MicrCheck")(samples.data(), uint32_t(samples.size() * 2),
                                                                codeLine, confidence);
    EXPECT_TRUE(fs::is_empty("elsewhere"));
    EXPECT_NE(FileText("OutputDebugString.log").find("ERROR: file resu3G"), std::string::npos);
    // Without the links the log is written where the name says.
    for (const auto& entry : fs::directory_iterator(".")) {
        if (entry.path().filename().string().rfind("resu3G", 0) == 0)
            fs::remove(entry.path());
    }
    Fn<int (*)(uint16_t*, uint32_t, char*, char*)>("MicrCheck")(samples.data(), uint32_t(samples.size() * 2),
                                                                codeLine, confidence);
    bool written = false;
    for (const auto& entry : fs::directory_iterator("."))
        written = written || (entry.path().filename().string().rfind("resu3G", 0) == 0 && entry.is_regular_file());
    EXPECT_TRUE(written);
}

} // namespace
