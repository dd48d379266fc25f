#pragma once
// The LQ bundle loaded with dlopen and driven through its entry points as the core drives it,
// with the scanner library's double in the drivers folder of its program directory.

#include "BrenmarTestSupport.h"
#include "BundleFixture.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pellix::test::brenmar {

using tolvan::LogMark;

class BrenmarBundleTest : public BundleTest {
protected:
    void TearDown() override;

    // Lays out the program folder (drivers) and the data folder (drivers/keldscan.ini and the
    // plug-in's ini file), loads the double and then the bundle.
    void Prepare(Driver driver = Driver::Exported, const std::string& ini = "");
    // InitializePlugin as the core calls it; `extra` goes into the document.
    bool Initialize(const std::string& extra = "");
    // Initialize, then InitializeDevices.
    void Connect();
    // ShutdownPlugin, DeInitializeDll and the bundle unloaded.
    void Finish();
    // Finish, and a fresh program folder and host record for the next Prepare.
    void Restart();

    std::filesystem::path Program() const { return home() / "program"; }
    std::filesystem::path Data() const { return home() / "data"; }
    std::string DeviceConfiguration();
    std::string UniqueOptions();
    bool EnableOptions(const std::string& generic, const std::string& unique);
    LogMark Mark() const { return LogMark(m_RingName); }

    TestHost m_Host;
    DoubleControl m_Double;
    std::string m_DeviceId;
    bool m_Finished = false;
};

// Compares a text with the golden file of this folder's golden/.
void ExpectGolden(const std::string& text, const std::string& name);
// A generic or unique options document from "Section/Key=value" lines.
std::string OptionsDocument(const std::string& root, const std::vector<std::string>& values);

} // namespace pellix::test::brenmar
