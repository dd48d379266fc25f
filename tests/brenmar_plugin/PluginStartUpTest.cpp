// The LQ plug-in as the core meets it: its description, the binding of the scanner library from
// its drivers folder, the library's files, the probe for an attached scanner, the start-up of the
// device with its callbacks, and the shut-down.

#include "BrenmarBundleFixture.h"

#include <gtest/gtest.h>

namespace pellix::test::brenmar {
namespace {

class BrenmarStartUp : public BrenmarBundleTest {};

TEST_F(BrenmarStartUp, DescribesItselfAsTheLQPluginWithInterfaceVersion400) {
    Prepare(Driver::None);
    char* text = nullptr;
    ASSERT_EQ(m_Bundle->GetPluginDescription(&text), 1);
    const std::string xml = m_Bundle->Take(text);
    EXPECT_FALSE(Value(xml, "/PellixScannerPlugin/Description/SupportContact").empty());
    EXPECT_EQ(Value(xml, "/PellixScannerPlugin/Description/Comments"), "");
    ExpectGolden(xml, "PluginDescription.xml");
    char* version = nullptr;
    ASSERT_EQ(m_Bundle->GetAPIVersion(&version), 1);
    EXPECT_EQ(m_Bundle->Take(version), "4.0.0 - 4.0.0");
}

TEST_F(BrenmarStartUp, WithoutItsLibraryItStartsReportsDetachedAndAsksToBeDisconnected) {
    for (Driver driver : {Driver::None, Driver::NotALibrary}) {
        Prepare(driver);
        const LogMark mark = Mark();
        ASSERT_TRUE(Initialize());
        EXPECT_EQ(m_Host.Count("PluginInitializationComplete"), 1u);
        EXPECT_EQ(m_Host.Calls("PluginInitializationComplete").at(0).first, 0) << "no errors reported";
        EXPECT_TRUE(mark.Has("Warning: failed to load drivers from " + (Program() / "drivers/libBRMAPI.so").string()));
        EXPECT_EQ(m_Bundle->AreDevicesAttached(), 0);
        EXPECT_EQ(m_Bundle->InitializeDevices(), 0);
        EXPECT_TRUE(mark.Has("KELDInit could not find a scanner.  Please check the scanner connections.  You may "
                             "need to reinstall the drivers if this problem persists."));
        EXPECT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
        Restart();
    }
}

TEST_F(BrenmarStartUp, TheLibraryGetsItsFilesFromTheDataFolderOrAKelvixProgramFolder) {
    Prepare();
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 1);
    const std::string drivers = Data().string() + "/drivers/";
    EXPECT_EQ(m_Double.CallsOf("KELDSetParamString"),
              (std::vector<std::string>{"KELDSetParamString(136, \"" + drivers + "\")",
                                        "KELDSetParamString(138, \"" + drivers + "BRMFIRMWARE.BIN\")",
                                        "KELDSetParamString(135, \"" + drivers + "keldscan.ini\")",
                                        "KELDSetParamString(158, \"200\")"}));
}

TEST_F(BrenmarStartUp, AKelvixProgramFolderHoldsTheLibrarysIniAndFirmware) {
    const std::filesystem::path program = home() / "Kelvix";
    InstallDriver(program, Driver::Exported);
    ASSERT_TRUE(m_Double.Attach(program / "drivers/libBRMAPI.so"));
    WriteFile(program / "KELDSCAN.INI", "[MISCELLANEOUS]\n");
    std::filesystem::create_directories(Data());
    LoadBundle(BRENMAR_BUNDLE);
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    m_Host.HandCallbacksTo(*m_Bundle);
    const std::string xml = "<InitializePlugin><LocalDataDirectory>" + Data().string() +
                            "</LocalDataDirectory><LocalProgramDirectory>" + program.string() +
                            "</LocalProgramDirectory></InitializePlugin>";
    ASSERT_EQ(m_Bundle->InitializePlugin(xml.c_str()), 1);
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 1);
    const std::string p = program.string();
    EXPECT_EQ(m_Double.CallsOf("KELDSetParamString"),
              (std::vector<std::string>{"KELDSetParamString(136, \"" + Data().string() + "\")",
                                        "KELDSetParamString(137, \"" + p + "\")",
                                        "KELDSetParamString(83, \"" + p + "\")",
                                        "KELDSetParamString(135, \"" + p + "/KELDSCAN.INI\")",
                                        "KELDSetParamString(138, \"" + p + "/BRMFirmware.bin\")",
                                        "KELDSetParamString(158, \"200\")"}));
}

TEST_F(BrenmarStartUp, OEMLoggingInAnyCaseRegistersTheDebugTextCallback) {
    const std::pair<const char*, bool> cases[] = {{"<OEMLoggingEnabled>TRUE</OEMLoggingEnabled>\n", true},
                                                  {"<OEMLoggingEnabled>true</OEMLoggingEnabled>\n", true},
                                                  {"<OEMLoggingEnabled>yes</OEMLoggingEnabled>\n", false},
                                                  {"", false}};
    for (const auto& [extra, registered] : cases) {
        Prepare();
        ASSERT_TRUE(Initialize(extra));
        EXPECT_EQ(m_Double.CallsOf("funcSetUpCallBack(4294967295, *)").size(), registered ? 1u : 0u) << extra;
        Restart();
    }
}

struct AttachedCase {
    const char* product;
    int attached;
};

TEST_F(BrenmarStartUp, TheProductTextDecidesWhetherAScannerIsAttached) {
    const AttachedCase cases[] = {{"LQ240", 1},        {"Ledgerline QN 30", 1}, {"LQ250", 0}, {"X1500", 1},
                                  {"PW7200", 1},       {"ZA440", 1},            {"LQ215", 1}, {"", 0},
                                  {"Ledgerline QN30", 0}};
    for (const AttachedCase& c : cases) {
        Prepare();
        ASSERT_EQ(m_Double.Do(std::string("info BRENMAR|") + c.product + "|1.20"), 0);
        ASSERT_EQ(m_Double.Do("type 200"), 0);
        ASSERT_TRUE(Initialize());
        EXPECT_EQ(m_Bundle->AreDevicesAttached(), c.attached) << c.product;
        Restart();
    }
}

TEST_F(BrenmarStartUp, ALibraryWithoutItsIniFileFindsNoScanner) {
    Prepare();
    std::filesystem::remove(Data() / "drivers" / "keldscan.ini");
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 0);
}

struct CallbackCase {
    int type;
    std::vector<std::string> registered;
};

TEST_F(BrenmarStartUp, TheDeviceStartsWithTheCallbacksOfItsType) {
    const CallbackCase cases[] = {
        {7200, {"funcSetUpCallBack(536870912, *)"}},
        {501,
         {"funcSetUpCallBack(1, *)", "funcSetUpCallBack(2, *)", "funcSetUpCallBack(3, *)", "funcSetUpCallBack(5, *)",
          "funcSetUpCallBack(6, *)", "funcSetUpCallBack(8, *)", "funcSetUpCallBack(7, *)"}},
        {240, {}},
    };
    for (const CallbackCase& c : cases) {
        Prepare();
        ASSERT_EQ(m_Double.Do("type " + std::to_string(c.type)), 0);
        ASSERT_EQ(m_Double.Do("serial SN" + std::to_string(c.type)), 0);
        Connect();
        EXPECT_EQ(m_DeviceId, "SN" + std::to_string(c.type));
        EXPECT_EQ(m_Bundle->GetDeviceState(m_DeviceId.c_str()), 2) << "DeviceState_Connected";
        EXPECT_EQ(m_Double.CallsOf("funcSetUpCallBack"), c.registered) << c.type;
        m_Double.Do("clear");
        Finish();
        EXPECT_EQ(m_Double.CallLines(),
                  (std::vector<std::string>{"funcSetUpCallBack(4294967295, null)", "KELDExit()"}))
            << "the shut-down removes the debug callback and closes the library";
        Restart();
    }
}

TEST_F(BrenmarStartUp, ALongSerialNumberIsKeptWithinItsBuffer) {
    Prepare();
    ASSERT_EQ(m_Double.Do("serial " + std::string(100, '7')), 0);
    Connect();
    EXPECT_EQ(m_DeviceId, std::string(63, '7'));
}

} // namespace
} // namespace pellix::test::brenmar
