#include "MorrowRoadFixture.h"

#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::morrow {

std::vector<int> Sim::Commands() const {
    std::vector<int> opcodes;
    const int count = logCount();
    for (int i = 0; i < count; ++i) {
        MRT4SimLogEntry entry{};
        if (logEntry(i, &entry) == 0 && entry.kind == MRT4SIM_LOG_BULK_OUT && entry.length == 24 && entry.actual == 24)
            opcodes.push_back(entry.head[12]);
    }
    return opcodes;
}

std::string Sim::Printed(int document) const {
    char text[256] = "";
    return printedText(document, text, sizeof text) >= 0 ? text : "(not fed)";
}

bool Sim::WaitForPocketCount(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pocketCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pocketCount() == count;
}

void MorrowRoadRun::SetUp() {
    CoreRunTest::SetUp();
    m_Tmp = home() / "tmp";
    fs::create_directories(m_Tmp);
    setenv("PELLIX_MORROW_USB", "sim", 1);
    setenv("PELLIX_MORROW_TIME_SCALE", "1000", 1);
    setenv("PELLIX_MORROW_TMPDIR", m_Tmp.c_str(), 1);
    setenv("PELLIX_MORROW_DEBUG_DIR", m_Tmp.c_str(), 1);
    unsetenv("PELLIX_MRT4_SIM_SCENARIO");
}

void MorrowRoadRun::TearDown() {
    CoreRunTest::TearDown();
    std::error_code error;
    for (fs::recursive_directory_iterator it(m_Tmp, error), end; !error && it != end; it.increment(error))
        EXPECT_TRUE(it->is_directory() || it->path().filename() == "mrlusb.log") << "left behind: " << it->path();
    // The simulator stays loaded: its device outlives every caller, as the transport expects.
    sim = Sim{};
}

void MorrowRoadRun::Install(bool withCore, bool attach, bool scripted) {
    const fs::path lib = InstallFolder() / "lib";
    m_Bundle = lib / "Scanner_Plug-ins" / "Morrow-MRT4";
    const fs::path drivers = m_Bundle / "drivers";
    fs::create_directories(drivers / "Pixvo-turbo.framework");
    InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
    InstallFile(MORROW_BUNDLE, m_Bundle / "Morrow-MRT4.plugin");
    fs::copy(MORROW_PLUGIN_DATA, m_Bundle / "PluginData", fs::copy_options::recursive);
    const fs::path built = MORROW_DRIVERS;
    for (const char* file : {"MsdCorePellixPlugin.so", "MsdCore.so", "MrlUSBLinux.so", "libMRT4Sim.so",
                             "Pixvo-turbo.framework/Pixvo-turbo"})
        if (withCore || std::string(file) != "MsdCorePellixPlugin.so")
            InstallFile(built / file, drivers / file);
    sim.handle = dlopen((drivers / "libMRT4Sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sim.handle, nullptr) << dlerror();
    auto bind = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(sim.handle, name));
        ASSERT_NE(function, nullptr) << name;
    };
    ASSERT_NO_FATAL_FAILURE(bind(sim.attach, "MRT4Sim_Attach"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.detach, "MRT4Sim_Detach"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.addDocument, "MRT4Sim_AddDocument"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.addFault, "MRT4Sim_AddFault"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.pocketCount, "MRT4Sim_PocketCount"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.hopperCount, "MRT4Sim_HopperCount"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.openHandles, "MRT4Sim_OpenHandles"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.logCount, "MRT4Sim_LogCount"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.logEntry, "MRT4Sim_LogEntry"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.lastWrite, "MRT4Sim_LastWrite"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.printedText, "MRT4Sim_PrintedText"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.clearLog, "MRT4Sim_ClearLog"));
    ASSERT_NO_FATAL_FAILURE(bind(sim.clearFaults, "MRT4Sim_ClearFaults"));
    // The device outlives the test that used it: what it saw and what was scripted for it go.
    if (scripted) {
        sim.clearLog();
        sim.clearFaults();
        if (attach)
            sim.attach(nullptr);
        else
            sim.detach();
    }
    ASSERT_NO_FATAL_FAILURE(LoadCore(lib / "libPellix.so"));
}

void MorrowRoadRun::Documents(int count, int faultAt, int fault, int first) {
    for (int i = first; i < first + count; ++i) {
        MRT4SimDocument doc{};
        std::snprintf(doc.codeLine, sizeof doc.codeLine, "<%09d<1234567890%02d:", 100000000 + i, i);
        doc.fault = i == faultAt ? fault : 0;
        ASSERT_EQ(sim.addDocument(&doc), 0);
    }
}

std::string MorrowRoadRun::Translated(int i) {
    char text[96];
    std::snprintf(text, sizeof text, "c%09dc1234567890%02dd", 100000000 + i, i);
    return text;
}

void MorrowRoadRun::Start(const Options& generic, const Options& driver) {
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    for (const auto& o : generic)
        ASSERT_TRUE(Option(o[0], o[1], o[2])) << o[0] << "/" << o[1];
    for (const auto& o : driver)
        ASSERT_TRUE(Option(o[0], o[1], o[2], true)) << o[0] << "/" << o[1];
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();
}

void MorrowRoadRun::ShutDownWhole(size_t threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    long shut = -1;
    while ((shut = m.ShutDown()) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(shut, 0) << "ShutDown";
    m.SetMsgHandler(nullptr);
    EXPECT_EQ(DLLShutDownWhenIdle(m), 0);
    m = PellixFunctions{};
    EXPECT_LE(tolvan::ThreadCount(), threads) << "no thread left";
}

MorrowRoadRun::Options MorrowRoadRun::Wanted(const std::vector<const char*>& keys, bool micr) {
    Options options{{"OptionalDevices", "NeedImaging", "true"}};
    for (const char* key : keys)
        options.push_back({"OptionalDevices", key, "true"});
    if (micr)
        options.push_back({"OptionalDevices", "NeedMicr", "true"});
    return options;
}

} // namespace pellix::test::morrow
