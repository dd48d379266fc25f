#include "TolvanBundleFixture.h"

#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {

void TolvanBundleTest::SetUp() {
    m_Threads = BaselineThreadCount();
    setenv("PELLIX_SXENGINE_INSTANCE", UniqueName("SxOneInstance").c_str(), 1);
}

void TolvanBundleTest::TearDown() {
    if (m_Bundle && m_Bundle->Loaded() && !m_Finished)
        Finish();
    m_Host.SetReaction(nullptr);
    BundleTest::TearDown();
    m_Control.Detach();
    unsetenv("PELLIX_TOLVAN_TIME_SCALE");
    unsetenv("PELLIX_SXENGINE_INSTANCE");
}

void TolvanBundleTest::Prepare(FrontLibrary front, const std::string& options) {
    InstallDrivers(Program(), front);
    if (front != FrontLibrary::None) {
        ASSERT_TRUE(m_Control.Attach(Program() / "drivers/libScryonAPI.so", false));
    }
    const fs::path optionsFile = Data() / "Tolvan-ScryonAPI.ini";
    if (!options.empty())
        WriteFile(optionsFile, options);
    else
        fs::create_directories(Data());
    m_Host.driverOptionsFile = optionsFile.string();
    LoadBundle(TOLVAN_BUNDLE);
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    m_Host.HandCallbacksTo(*m_Bundle);
}

bool TolvanBundleTest::Initialize() {
    const std::string xml = "<InitializePlugin>\n  <LocalDataDirectory>" + Data().string() +
                            "</LocalDataDirectory>\n  <LocalProgramDirectory>" + Program().string() +
                            "</LocalProgramDirectory>\n</InitializePlugin>\n";
    return m_Bundle->InitializePlugin(xml.c_str()) == 1;
}

void TolvanBundleTest::StartToConnected() {
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("DevicesInitialized", 1)) << RecordsWith("ERROR");
}

void TolvanBundleTest::Finish() {
    m_Finished = true;
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    m_Host.Drain();
    // The test's own load keeps the double loaded past the plug-in's: its user thread must have
    // delivered its last messages before the bundle, whose callback it calls, goes.
    if (m_Control.handle != nullptr) {
        EXPECT_EQ(m_Control.WaitIdle(10000), 1);
    }
    m_Bundle->Unload();
}

std::string TolvanBundleTest::DeviceConfiguration(const std::string& deviceId) {
    char* text = nullptr;
    EXPECT_EQ(m_Bundle->GetDeviceConfiguration(deviceId.c_str(), &text), 1);
    return m_Bundle->Take(text);
}

std::string TolvanBundleTest::UniqueOptions(const std::string& deviceId) {
    char* text = nullptr;
    EXPECT_EQ(m_Bundle->GetUniqueOptionsSupported(deviceId.c_str(), &text), 1);
    return m_Bundle->Take(text);
}

bool TolvanBundleTest::WaitForLog(const LogMark& mark, const std::string& text, size_t count,
                                  std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (mark.Count(text) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ExpectGolden(const std::string& text, const std::string& name) {
    ExpectGoldenFile(text, fs::path(TOLVAN_GOLDEN_DIR) / name);
}

} // namespace pellix::test::tolvan
