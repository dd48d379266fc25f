// The plug-in core's driver library and driver owner over a recording driver: every forward hands
// its arguments to the driver's entry and its result back, answers 0x80004005 with no entry bound,
// and the owner takes the driver down in order. Failed openings print their own lines.

#include "UsbTestSupport.h"

#include "CoreLog.h"
#include "Driver.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr long kUnbound = static_cast<long>(0x80004005UL);

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// A location folder: the transport and the simulator from the build, the driver from `driver`
// (none when empty).
fs::path Location(MrlUsbLibrary& lib, const char* name, const fs::path& driver) {
    const fs::path folder = fs::path(lib.debugDir) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path drivers = lib.driversDir;
    fs::create_symlink(drivers / "MrlUSBLinux.so", folder / "MrlUSBLinux.so");
    fs::create_symlink(drivers / "libMRT4Sim.so", folder / "libMRT4Sim.so");
    if (!driver.empty())
        fs::create_symlink(driver, folder / "MsdCore.so");
    return folder;
}

class DriverOwner : public ::testing::Test {
protected:
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    void* journal = nullptr;
    long (*take)(char*, long) = nullptr;
    void (*arm)(const char*, long) = nullptr;
    fs::path folder;

    void SetUp() override {
        lib.attach(nullptr);
        lib.clearFaults();
        journal = dlopen(MORROW_JOURNAL_DRIVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(journal, nullptr) << dlerror();
        take = reinterpret_cast<long (*)(char*, long)>(dlsym(journal, "JournalTake"));
        arm = reinterpret_cast<void (*)(const char*, long)>(dlsym(journal, "JournalArm"));
        ASSERT_TRUE(take && arm);
        arm(nullptr, 0);
        folder = Location(lib, "journal", MORROW_JOURNAL_DRIVER);
        msdcore::SetLocationText(folder.c_str());
        Journal();
    }
    void TearDown() override {
        arm(nullptr, 0);
        msdcore::SetLocationText("");
        if (journal != nullptr)
            dlclose(journal);
    }
    // What the driver was called with since the last look.
    std::string Journal() {
        std::string text(65536, '\0');
        text.resize(std::min(size_t(take(text.data(), long(text.size()))), text.size() - 1));
        return text;
    }
};

// One forward: how it is called, the driver's entry line it must give, and that entry's result.
struct Forward {
    const char* name;
    std::function<long()> call;
    std::string line;
    long result;
};

struct Arguments {
    tagINIT_INFORMATION* init = reinterpret_cast<tagINIT_INFORMATION*>(0x10);
    tagPROBE_INFORMATION probe{40, "MR-T4", nullptr, 0, 0};
    unsigned long count = 0;
    char out[64] = {};
    tagMRLIMAGEINFO record{};
    char folder[16] = "/logs";
};

// The forwards both the driver library and the owner have, from the probe on.
template <typename T> std::vector<Forward> CommonForwards(T& t, Arguments& a) {
    const std::string out = Hex(a.out), record = Hex(&a.record);
    return {
        {"MsdProbeEx", [&] { return t.MsdProbeEx(&a.probe); }, "MsdProbeEx(40,MR-T4," + Hex(nullptr) + ")",
         0},
        {"MsdTerminate", [&] { return t.MsdTerminate(); }, "MsdTerminate()", 104},
        {"MsdParGet", [&] { return t.MsdParGet(290, a.out); }, "MsdParGetA(290," + out + ")", 105},
        {"MsdParGetChoiceCount", [&] { return t.MsdParGetChoiceCount(7, &a.count); },
         "MsdParGetChoiceCount(7," + Hex(&a.count) + ")", 107},
        {"MsdParGetChoice", [&] { return t.MsdParGetChoice(7, -2, a.out); },
         "MsdParGetChoiceA(7,-2," + out + ")", 108},
        {"MsdParSet", [&] { return t.MsdParSet(4294967295u, -5); }, "MsdParSetA(4294967295,-5)", 106},
        {"MsdStartScan", [&] { return t.MsdStartScan("batch", a.out, nullptr); },
         "MsdStartScanA(batch," + out + "," + Hex(nullptr) + ")", 109},
        {"MsdReadPage", [&] { return t.MsdReadPage(&a.record); }, "MsdReadPage(" + record + ")", 110},
        {"MsdReleaseImage", [&] { return t.MsdReleaseImage(&a.record); }, "MsdReleaseImage(" + record + ")",
         111},
        {"MsdFlashScannedImage", [&] { return t.MsdFlashScannedImage(); }, "MsdFlashScannedImage()", 112},
        {"MsdStopScan", [&] { return t.MsdStopScan(); }, "MsdStopScan()", 113},
        {"MsdAbortScan", [&] { return t.MsdAbortScan(); }, "MsdAbortScan()", 114},
    };
}

std::vector<Forward> LibraryForwards(CMrlMsdSo& so, Arguments& a) {
    std::vector<Forward> forwards = {
        {"MsdInit", [&] { return so.MsdInit(a.init); }, "MsdInit(" + Hex(a.init) + ")", 0},
        {"MsdUninit", [&] { return so.MsdUninit(); }, "MsdUninit()", 102},
    };
    for (Forward& f : CommonForwards(so, a))
        forwards.push_back(std::move(f));
    forwards.push_back({"MsdEnableLog", [&] { return so.MsdEnableLog(true); }, "MsdEnableLog(1)", 115});
    forwards.push_back({"MsdSetLogLocation", [&] { return so.MsdSetLogLocation(a.folder); },
                        "MsdSetLogLocation(/logs)", 116});
    return forwards;
}

TEST_F(DriverOwner, TheDriverLibraryForwardsEveryEntryWithItsArgumentsAndResult) {
    Arguments a;
    {
        CMrlMsdSo unloaded;
        const std::vector<Forward> forwards = LibraryForwards(unloaded, a);
        ASSERT_EQ(forwards.size(), 16u);
        for (const Forward& f : forwards)
            EXPECT_EQ(f.call(), kUnbound) << f.name << " before loading";
    }
    EXPECT_EQ(Journal(), "");
    CMrlMsdSo so;
    ASSERT_EQ(so.load(), 0);
    EXPECT_EQ(Journal(), "SetLocation(" + folder.string() + ")\n");
    for (const Forward& f : LibraryForwards(so, a)) {
        EXPECT_EQ(f.call(), f.result) << f.name;
        EXPECT_EQ(Journal(), f.line + "\n") << f.name;
    }
    // The driver's own answer, whatever it is, comes back unchanged.
    arm("MsdParGetChoiceCount", -7);
    EXPECT_EQ(so.MsdParGetChoiceCount(1, &a.count), -7);
    arm("MsdAbortScan", 0);
    EXPECT_EQ(so.MsdAbortScan(), 0);
}

TEST_F(DriverOwner, ADriverWithoutTheLogEntriesLeavesThoseForwardsUnbound) {
    msdcore::SetLocationText(
        Location(lib, "minimal", fs::path(MORROW_STANDIN_MINIMAL) / "MsdCore.so").c_str());
    CMrlMsdSo so;
    testing::internal::CaptureStdout();
    ASSERT_EQ(so.load(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("dlsym(line:"), std::string::npos) << out;
    char folderText[] = "/logs";
    EXPECT_EQ(so.MsdEnableLog(true), kUnbound);
    EXPECT_EQ(so.MsdSetLogLocation(folderText), kUnbound);
    unsigned long count = 0;
    char choice[16] = {};
    EXPECT_EQ(so.MsdParGetChoiceCount(3, &count), 3) << "the stand-in's bad parameter number";
    EXPECT_EQ(so.MsdParGetChoice(3, 0, choice), 3);
    EXPECT_EQ(so.MsdAbortScan(), 0);
}

TEST_F(DriverOwner, TheOwnerForwardsFromTheProbeOnAndTakesTheDriverDownInOrder) {
    Arguments a;
    char folderText[] = "/logs";
    auto core = std::make_unique<CMsdCore>();
    for (const Forward& f : CommonForwards(*core, a))
        EXPECT_EQ(f.call(), kUnbound) << f.name << " before init";
    core->log(true);
    core->log(folderText);
    EXPECT_EQ(Journal(), "") << "the log forwards do nothing without a driver";

    ASSERT_EQ(core->init(), 0);
    const std::string brought = Journal();
    EXPECT_NE(brought.find("MsdInit(" + Hex(nullptr) + ")\nMsdProbeEx(40,MR-T4,0x"), std::string::npos)
        << brought;
    for (const Forward& f : CommonForwards(*core, a)) {
        EXPECT_EQ(f.call(), f.result) << f.name;
        EXPECT_EQ(Journal(), f.line + "\n") << f.name;
    }
    core->log(true);
    core->log(folderText);
    EXPECT_EQ(Journal(), "MsdEnableLog(1)\nMsdSetLogLocation(/logs)\n");

    EXPECT_EQ(core->uninit(), 0);
    EXPECT_EQ(Journal(), "MsdTerminate()\nMsdUninit()\n");
    for (const Forward& f : CommonForwards(*core, a))
        EXPECT_EQ(f.call(), kUnbound) << f.name << " after uninit";
    core.reset();
    EXPECT_EQ(Journal(), "") << "nothing is taken down twice";
}

// Each is taken down only after its counterpart succeeded.
TEST_F(DriverOwner, AFailedBringingUpTakesDownOnlyWhatCameUp) {
    const struct {
        const char* failing;
        long code;
        long result;
        const char* down;
    } cases[] = {
        {"MsdProbeEx", 36, 36, "MsdUninit()\n"},
        {"MsdInit", 9, 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        arm(nullptr, 0);
        arm(c.failing, c.code);
        CMsdCore core;
        testing::internal::CaptureStdout();
        EXPECT_EQ(core.init(), c.result);
        testing::internal::GetCapturedStdout();
        Journal();
        EXPECT_EQ(core.uninit(), 0);
        EXPECT_EQ(Journal(), c.down);
    }
}

// The driver's opening names its path, the pipeline's the word "pixvoturbo", the transport's
// prints nothing of its own.
TEST_F(DriverOwner, FailedOpeningsPrintTheirOwnLines) {
    const fs::path empty = fs::path(lib.debugDir) / "empty";
    fs::create_directories(empty);
    msdcore::SetLocationText(empty.c_str());
    const auto opened = [](const std::function<long()>& load) {
        testing::internal::CaptureStdout();
        const long result = load();
        return std::make_pair(result, testing::internal::GetCapturedStdout());
    };
    {
        CMrlMsdSo so;
        const auto [result, out] = opened([&] { return so.load(); });
        EXPECT_EQ(result, -1);
        const std::string head = "dlopen(" + (empty / "MsdCore.so").string() + ") error ";
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_NE(out.find("MsdCore.so: cannot open shared object file"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    }
    {
        std::unique_ptr<CPixvoTurboSo> pixvo;
        const auto [result, out] = opened([&] {
            pixvo = std::make_unique<CPixvoTurboSo>();
            return pixvo->loaded() ? 0L : -1L;
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out.rfind("dlopen(pixvoturbo) error ", 0), 0u) << out;
        EXPECT_NE(out.find("Pixvo-turbo: cannot open shared object file"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
        EXPECT_FALSE(pixvo->m_initialized);
    }
    {
        CUsb usb;
        const auto [result, out] = opened([&] { return usb.InitSTI(nullptr); });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(out, "InitSTI() start\r\nm_usbso.load() error -1\r\n") << "no line of the loader's";
    }
}

} // namespace
