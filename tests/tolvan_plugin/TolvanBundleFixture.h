#pragma once
// The Tolvan bundle loaded with dlopen and driven through its entry points as the core drives it,
// with the front library's double in the drivers folder of its program directory.

#include "BundleFixture.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace pellix::test::tolvan {

class TolvanBundleTest : public BundleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lays out the program folder (drivers) and the data folder with the plug-in's options file,
    // loads the double (so that it can be set up before the plug-in starts) and the bundle.
    void Prepare(FrontLibrary front = FrontLibrary::Full, const std::string& options = "");
    // InitializePlugin as the core calls it.
    bool Initialize();
    // Initialize, InitializeDevices, and the wait for DevicesInitialized.
    void StartToConnected();
    // ShutdownPlugin, DeInitializeDll and the bundle unloaded.
    void Finish();

    std::filesystem::path Program() const { return home() / "program"; }
    std::filesystem::path Data() const { return home() / "data"; }
    std::string DeviceConfiguration(const std::string& deviceId);
    std::string UniqueOptions(const std::string& deviceId);
    // The texts of the bundle's log lines so far, from the mark on.
    LogMark Mark() const { return LogMark(m_RingName); }
    // Waits until `text` has been logged `count` times after `mark`.
    bool WaitForLog(const LogMark& mark, const std::string& text, size_t count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    TestHost m_Host;
    StandInControl m_Control;
    size_t m_Threads = 0;
    bool m_Finished = false;
};

// Compares a text with the golden file of this folder's golden/.
void ExpectGolden(const std::string& text, const std::string& name);

} // namespace pellix::test::tolvan
