// Pellix_StartUp and Pellix_ShutDown of the shipped library with scripted plug-ins installed
// beside it.

#include "HostFixture.h"
#include "RingReader.h"
#include "ThreadReaping.h"

#include "IniFile/IniFile.h"
#include "Util/XmlFileInfo.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

const std::string Description =
    "Description=<PellixScannerPlugin><Description><Version>2.1.0.7</Version><ReleaseDate>2026-01-02</ReleaseDate>"
    "<SupportedDevices>MX-200</SupportedDevices></Description></PellixScannerPlugin>\n";

// A plug-in with a full device configuration.
std::string ConfiguredScenario() {
    return Description + "APIVersion=1.7-2.4.3\n[DeviceConfiguration]\nXml=@file:" + std::string(DATA_DIR) + "/DeviceConfiguration.xml\n";
}

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

using Installation = HostFixture;

TEST_F(Installation, OnePluginReachesChangeOptionsWithItsDataFolderPrepared) {
    fs::path bundle = AddPlugin("Scripted", "TestScanner", ConfiguredScenario());
    WriteFile(bundle.parent_path() / "PluginData" / "Settings.ini", "[Scan]\nSpeed=fast\n");
    WriteFile(bundle.parent_path() / "PluginData" / "Forms" / "Form1.txt", "form");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    // Set before start-up: lands in the temporary options file and is merged at the final load.
    char section[] = "Imaging";
    char key[] = "RootCaptureDirectory";
    char value[] = "/captures";
    ASSERT_EQ(px.SetGenericOption(section, key, value), 0);
    ASSERT_TRUE(fs::exists(DataRoot() / "GenericOptions.ini"));

    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions));
    std::vector<RecordedEvent> expected{NewState(1, 0), {EvStartingUp, 0}, NewState(2, 1), {EvChangeOptions, 1}};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(State(), 2);

    fs::path data = DataRoot() / "TestScanner";
    for (const char* file : {"TransportInfo.ini", "GenericOptions.ini", "TestScanner.ini", "Settings.ini",
                             "Forms/Form1.txt"})
        EXPECT_TRUE(fs::is_regular_file(data / file)) << file;
    EXPECT_EQ(ReadFile(data / "Forms" / "Form1.txt"), "form");
    EXPECT_EQ(QDR::IniFile::IniFile((data / "GenericOptions.ini").string()).GetValue("Imaging", "RootCaptureDirectory"),
              "/captures");
    for (const char* file : {"TransportInfo.ini", "GenericOptions.ini", "DriverOptions.ini"})
        EXPECT_FALSE(fs::exists(DataRoot() / file)) << "temporary " << file << " removed by the final load";
    EXPECT_EQ(ReadFile(data / "TransportInfo.ini"), ReadFile(std::string(DATA_DIR) + "/TransportInfo.golden.ini"));

    std::vector<ScriptedLine> initialize = Record("TestScanner", "call", "InitializePlugin");
    ASSERT_EQ(initialize.size(), 1u);
    const std::string& document = initialize[0].fields.at(1);
    EXPECT_EQ(Value(document, "/InitializePlugin/LocalDataDirectory"), data.string());
    EXPECT_EQ(Value(document, "/InitializePlugin/LocalProgramDirectory"), bundle.parent_path().string());
    EXPECT_EQ(Value(document, "/InitializePlugin/GenericOptionsFileName"), (data / "GenericOptions.ini").string());
    EXPECT_EQ(Value(document, "/InitializePlugin/UniqueOptionsFileName"), (data / "TestScanner.ini").string());
    EXPECT_TRUE(Record("TestScanner", "call", "AreDevicesAttached").empty()) << "a single plug-in is not probed";

    QDR::IniFile::IniFile common((home() / ".Quandor/Common/QdrData.ini").string());
    EXPECT_EQ(common.GetValue("Version", "Plugin"), "2.1.0.7");
    EXPECT_EQ(common.GetValue("Version", "NativeAPI"), "3.1.4");
    EXPECT_EQ(common.GetValue("Version", "Firmware"), "FW 7.2");
    std::string info = common.GetValue("Plugins", "PluginInfo");
    EXPECT_NE(info.find("<Name>TestScanner</Name>"), std::string::npos) << info;
    EXPECT_NE(info.find("<SupportedDevices>MX-200</SupportedDevices>"), std::string::npos) << info;
    EXPECT_EQ(info.find('\n'), std::string::npos) << "stored as one line";
}

TEST_F(Installation, ShippedDataDoesNotReplaceTopLevelFilesButRefreshesSubFolders) {
    fs::path bundle = AddPlugin("Scripted", "TestScanner");
    WriteFile(bundle.parent_path() / "PluginData" / "Settings.ini", "shipped");
    WriteFile(bundle.parent_path() / "PluginData" / "Forms" / "Form1.txt", "shipped");
    fs::path data = DataRoot() / "TestScanner";
    WriteFile(data / "Settings.ini", "edited by the user");
    WriteFile(data / "Forms" / "Form1.txt", "old");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions));
    EXPECT_EQ(ReadFile(data / "Settings.ini"), "edited by the user");
    EXPECT_EQ(ReadFile(data / "Forms" / "Form1.txt"), "shipped");
}

TEST_F(Installation, ShutDownUnloadsThePluginAndLeavesNoThreadRunning) {
    fs::path bundle = AddPlugin("Scripted", "TestScanner");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    // A runtime that starts a helper thread with the first thread (a sanitizer's) has it by now.
    pellix::test::StartAndReapOneThread();
    size_t threadsBefore = ThreadCount();
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions));
    EXPECT_TRUE(IsMapped(bundle));

    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForShutDown());
    std::vector<RecordedEvent> events = Events();
    std::vector<RecordedEvent> tail(events.end() - 4, events.end());
    std::vector<RecordedEvent> expected{NewState(7, 2), {EvShuttingDown, 0}, NewState(0, 7), {EvShutDown, 0}};
    EXPECT_EQ(tail, expected);

    std::vector<std::string> calls;
    for (const ScriptedLine& line : Record("TestScanner")) {
        if (line.kind == "unload" || (line.kind == "call" && (line.fields[0] == "ShutdownDevices" ||
                                                              line.fields[0] == "ShutdownPlugin" ||
                                                              line.fields[0] == "DeInitializeDll")))
            calls.push_back(line.kind == "unload" ? "unload" : line.fields[0]);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"ShutdownDevices", "ShutdownPlugin", "DeInitializeDll", "unload"}));
    EXPECT_FALSE(IsMapped(bundle)) << "the bundle is closed for real";

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadCount(), threadsBefore) << "the message thread and the plug-in's threads have ended";
}

TEST_F(Installation, AStartUpAfterShutDownFindsAndLoadsThePluginAfresh) {
    AddPlugin("Scripted", "TestScanner");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(px.StartUp(), 0) << round;
        ASSERT_TRUE(WaitForEventCount(EvChangeOptions, round)) << round;
        ASSERT_TRUE(WaitForState(2)) << round;
        ASSERT_EQ(px.ShutDown(), 0) << round;
        ASSERT_TRUE(WaitForEventCount(EvShutDown, round)) << round;
        ASSERT_TRUE(WaitForState(0)) << round;
    }
    std::vector<ScriptedLine> loads = Record("TestScanner", "load");
    ASSERT_EQ(loads.size(), 2u);
    for (const ScriptedLine& call : Record("TestScanner", "call", "InitializeDll"))
        EXPECT_EQ(call.fields.at(1), "1") << "each load starts with fresh plug-in state";
    long changeOptions = 0;
    for (const RecordedEvent& event : Events())
        changeOptions += event.id == EvChangeOptions;
    EXPECT_EQ(changeOptions, 2);
}

// A device that connects again hands over its configuration again; the transport's description
// the application reads keeps the one of its start-up.
TEST_F(Installation, ADeviceConnectedAgainIsAskedForItsConfigurationButTheDescriptionWaitsForTheNextStartUp) {
    AddPlugin("Scripted", "TestScanner",
              "[DeviceConfiguration]\nXml=<DeviceConfiguration><General><Make>First</Make><PocketCount>2</PocketCount>"
              "</General></DeviceConfiguration>\n"
              "[Texts]\nGetDeviceConfiguration.2=<DeviceConfiguration><General><Make>Second</Make><PocketCount>5"
              "</PocketCount></General></DeviceConfiguration>\n"
              "[On ReceivePassThroughMessage]\nStep=DeviceConnected|${device}\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, 1));
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEventCount(EvReadyToFeed, 1));
    char answer[64] = {};
    ASSERT_EQ(px.CallPassthroughMethod(const_cast<char*>("Reconnect"), answer, sizeof answer), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Record("TestScanner", "call", "GetDeviceConfiguration").size() < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<ScriptedLine> asked = Record("TestScanner", "call", "GetDeviceConfiguration");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].fields.at(1), "SCRIPTED0");
    auto info = [this](const char* key) {
        char value[64] = {};
        EXPECT_EQ(px.GetTransportInfo(const_cast<char*>("General"), const_cast<char*>(key), value, sizeof value), 0);
        return std::string(value);
    };
    EXPECT_EQ(info("Make"), "First");
    EXPECT_EQ(info("PocketCount"), "2");
    EXPECT_EQ(State(), 4) << "the transport stays ready to feed";
    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForEventCount(EvShutDown, 1));
}

// The driver options file a device's model chose belongs to that start-up: the next one may bring
// another model (or another plug-in), which gets its own file or the plug-in's default.
TEST_F(Installation, AModelsOwnOptionsFileIsChosenAnewAtEveryStartUp) {
    const std::string model = "[DeviceConfiguration]\nXml=<DeviceConfiguration><General><Model>MX-1</Model>"
                              "</General></DeviceConfiguration>\n";
    fs::path bundle = AddPlugin("Scripted", "TestScanner", model);
    fs::path data = DataRoot() / "TestScanner";
    WriteFile(data / "TestScanner-MX-1.ini", "[Model]\nSpeed=fast\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    auto driverOptions = [this] {
        std::vector<char> buffer(4096, '\0');
        px.GetDriverOptionFileName(buffer.data(), static_cast<long>(buffer.size()));
        return std::string(buffer.data());
    };

    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, 1));
    EXPECT_EQ(driverOptions(), (data / "TestScanner-MX-1.ini").string());
    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForEventCount(EvShutDown, 1));

    // The same plug-in now finds a device of another model.
    std::string scenario = ReadFile(bundle.string() + ".scenario");
    scenario.replace(scenario.find("MX-1"), 4, "MX-2");
    WriteFile(bundle.string() + ".scenario", scenario);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, 2));
    EXPECT_EQ(driverOptions(), (data / "TestScanner.ini").string());
    std::vector<ScriptedLine> initialize = Record("TestScanner", "call", "InitializePlugin");
    ASSERT_EQ(initialize.size(), 2u);
    EXPECT_EQ(Value(initialize[1].fields.at(1), "/InitializePlugin/UniqueOptionsFileName"),
              (data / "TestScanner.ini").string());
    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForEventCount(EvShutDown, 2));
}

// An options file the application named stays, whatever the device's model.
TEST_F(Installation, TheApplicationsDriverOptionsFileOutlivesTheModelsOwn) {
    AddPlugin("Scripted", "TestScanner",
              "[DeviceConfiguration]\nXml=<DeviceConfiguration><General><Model>MX-1</Model></General>"
              "</DeviceConfiguration>\n");
    fs::path data = DataRoot() / "TestScanner";
    WriteFile(data / "TestScanner-MX-1.ini", "[Model]\nSpeed=fast\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    std::string own = (home() / "Application.ini").string();
    ASSERT_EQ(px.SetDriverOptionFileName(own.data()), 0);
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(px.StartUp(), 0) << round;
        ASSERT_TRUE(WaitForEventCount(EvChangeOptions, round)) << round;
        std::vector<char> buffer(4096, '\0');
        px.GetDriverOptionFileName(buffer.data(), static_cast<long>(buffer.size()));
        EXPECT_EQ(std::string(buffer.data()), own) << round;
        ASSERT_EQ(px.ShutDown(), 0) << round;
        ASSERT_TRUE(WaitForEventCount(EvShutDown, round)) << round;
    }
}

TEST_F(Installation, ASecondStartUpWhileStartedIsRefused) {
    AddPlugin("Scripted", "TestScanner");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions));
    size_t events = Events().size();
    EXPECT_EQ(px.StartUp(), 2);
    EXPECT_EQ(Events().size(), events);
    EXPECT_EQ(Record("TestScanner", "load").size(), 1u);
}

struct VersionCase {
    const char* name;
    const char* version; // the plug-in's API version text
    bool asked;          // whether it is asked if it writes image file sets itself
};

// Test names and messages show the case by its name.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class InterfaceVersion : public HostFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(InterfaceVersion, PluginsFromOneSixOnAreAskedWhetherTheyWriteImageFileSets) {
    AddPlugin("Scripted", "TestScanner", std::string("APIVersion=") + GetParam().version + "\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions));
    EXPECT_EQ(Record("TestScanner", "call", "PluginHandlesImageFileSets").size(), GetParam().asked ? 1u : 0u);
}

const VersionCase VersionCases[] = {
    {"OneFive", "1.5", false},
    {"OneSixWithBuildNumber", "1.6-3", true},
    {"OneFiveWithBuildNumberSix", "1.5-6", false},
    {"Two", "2.0 - 4.0.0", true},
};

INSTANTIATE_TEST_SUITE_P(Versions, InterfaceVersion, ::testing::ValuesIn(VersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Start-ups that cannot succeed

struct DeadCase {
    const char* name;
    // Lays the installation out.
    void (*layout)(HostFixture& fixture, const fs::path& pluginRoot);
    const char* replyTimeoutMs; // PELLIX_PLUGIN_REPLY_TIMEOUT_MS, or null
};

// Test names and messages show the case by its name.
void PrintTo(const DeadCase& c, std::ostream* out) { *out << c.name; }

class DeadStartUp : public HostFixture, public ::testing::WithParamInterface<DeadCase> {
public:
    // AddPlugin for the layouts, which get the fixture as their first argument.
    fs::path Add(const std::string& folder, const std::string& name, const std::string& scenario,
                 const char* bundle = SCRIPTED_FULL) {
        return AddPlugin(folder, name, scenario, bundle);
    }
};

const DeadCase DeadCases[] = {
    {"NoPluginFolder", [](HostFixture&, const fs::path& root) { fs::remove_all(root); }, nullptr},
    {"EmptyPluginFolder", [](HostFixture&, const fs::path&) {}, nullptr},
    {"BundleLyingDirectlyInThePluginFolder",
     [](HostFixture&, const fs::path& root) { fs::copy_file(SCRIPTED_FULL, root / "Loose.plugin"); }, nullptr},
    {"DevicesNotAttached",
     [](HostFixture& f, const fs::path&) {
         static_cast<DeadStartUp&>(f).Add("Scripted", "TestScanner",
                                          "[Devices]\nAttached=0\n[On InitializeDevices]\nStep=InitializingDevices\n"
                                          "Step=DevicesInitialized\n");
     },
     nullptr},
    {"BundleIsNoSharedObject",
     [](HostFixture&, const fs::path& root) { WriteFile(root / "Broken" / "Broken.plugin", "not a library"); }, nullptr},
    {"BundleIsAFolder", [](HostFixture&, const fs::path& root) { fs::create_directories(root / "A" / "A.plugin"); },
     nullptr},
    {"EveryEntryPointOfTheBundleThrows",
     [](HostFixture& f, const fs::path&) { static_cast<DeadStartUp&>(f).Add("A", "Alpha", "", THROWING_PLUGIN); },
     nullptr},
    {"BundleWithoutEntryPointResolver",
     [](HostFixture& f, const fs::path&) {
         static_cast<DeadStartUp&>(f).Add("Scripted", "TestScanner", "", SCRIPTED_NO_RESOLVER);
     },
     nullptr},
    {"InitializePluginRefused",
     [](HostFixture& f, const fs::path&) {
         static_cast<DeadStartUp&>(f).Add("Scripted", "TestScanner", "[Answers]\nInitializePlugin=0\n");
     },
     nullptr},
    {"InitializationNeverCompletes",
     [](HostFixture& f, const fs::path&) {
         static_cast<DeadStartUp&>(f).Add("Scripted", "TestScanner", "[On InitializePlugin]\n");
     },
     "300"},
    {"DevicesNeverInitialized",
     [](HostFixture& f, const fs::path&) {
         static_cast<DeadStartUp&>(f).Add("Scripted", "TestScanner", "[On InitializeDevices]\nStep=State|2\n");
     },
     "300"},
    {"TwoPluginsBothDetached",
     [](HostFixture& f, const fs::path&) {
         static_cast<DeadStartUp&>(f).Add("A", "Alpha", "[Devices]\nAttached=0\n");
         static_cast<DeadStartUp&>(f).Add("B", "Bravo", "[Devices]\nAttached=0\n");
     },
     nullptr},
};

TEST_P(DeadStartUp, EndsInIsDeadThenShutDown) {
    const DeadCase& c = GetParam();
    c.layout(*this, PluginRoot());
    if (c.replyTimeoutMs != nullptr)
        setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", c.replyTimeoutMs, 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");

    ASSERT_EQ(px.StartUp(), 0) << "the start-up is accepted; its failure comes as an event";
    ASSERT_TRUE(WaitForShutDown());
    EXPECT_EQ(Events(), DeadStartUpEvents());
    for (const char* name : {"TestScanner", "Alpha", "Bravo"}) {
        if (!Record(name).empty()) {
            EXPECT_EQ(Record(name, "load").size(), Record(name, "unload").size()) << name << " left loaded";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, DeadStartUp, ::testing::ValuesIn(DeadCases),
                         [](const ::testing::TestParamInfo<DeadCase>& info) { return info.param.name; });

// An application may name as its own options file the very file the core had named in the
// temporary folder: the final load merges nothing into it ("Files are the same.") and must not
// remove it with the temporary files, or the application's options are gone.
TEST_F(Installation, OptionFilesTheApplicationNamedInTheTemporaryFolderOutliveTheFinalLoad) {
    AddPlugin("Scripted", "TestScanner");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    std::vector<char> buffer(4096, '\0');
    ASSERT_EQ(px.GetGenericOptionFileName(buffer.data(), static_cast<long>(buffer.size())), 0);
    std::string generic = buffer.data();
    ASSERT_EQ(generic, (DataRoot() / "GenericOptions.ini").string());
    std::fill(buffer.begin(), buffer.end(), '\0');
    ASSERT_EQ(px.GetDriverOptionFileName(buffer.data(), static_cast<long>(buffer.size())), 0);
    std::string driver = buffer.data();
    ASSERT_EQ(driver, (DataRoot() / "DriverOptions.ini").string());
    ASSERT_EQ(px.SetGenericOptionFileName(generic.data()), 0);
    ASSERT_EQ(px.SetDriverOptionFileName(driver.data()), 0);
    char imaging[] = "Imaging", root[] = "RootCaptureDirectory", captures[] = "/captures";
    char scan[] = "Scan", speed[] = "Speed", fast[] = "fast";
    ASSERT_EQ(px.SetGenericOption(imaging, root, captures), 0);
    ASSERT_EQ(px.SetDriverOption(scan, speed, fast), 0);

    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions));
    for (const std::string& file : {generic, driver})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    std::fill(buffer.begin(), buffer.end(), '\0');
    px.GetGenericOption(imaging, root, buffer.data(), static_cast<long>(buffer.size()));
    EXPECT_EQ(std::string(buffer.data()), "/captures");
    std::fill(buffer.begin(), buffer.end(), '\0');
    px.GetDriverOption(scan, speed, buffer.data(), static_cast<long>(buffer.size()));
    EXPECT_EQ(std::string(buffer.data()), "fast");
    EXPECT_FALSE(fs::exists(DataRoot() / "TransportInfo.ini")) << "the temporary file nobody named still goes";
}

// Options the application set before start-up wait in the temporary file until the final load
// writes them into the plug-in's own file. When that file cannot be written, the temporary file is
// kept for the next start-up instead of being removed with the options in it.
TEST_F(Installation, OptionsThatCouldNotBeMergedStayInTheTemporaryFileForTheNextStartUp) {
    AddPlugin("Scripted", "TestScanner");
    // Something other than a folder where the plug-in's data folder goes: no file can be made there.
    fs::path data = DataRoot() / "TestScanner";
    WriteFile(data, "not a folder");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    char imaging[] = "Imaging", root[] = "RootCaptureDirectory", captures[] = "/captures";
    ASSERT_EQ(px.SetGenericOption(imaging, root, captures), 0);

    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, 1));
    fs::path temporary = DataRoot() / "GenericOptions.ini";
    ASSERT_TRUE(fs::is_regular_file(temporary)) << "removed with options that reached no other file";
    EXPECT_EQ(QDR::IniFile::IniFile(temporary.string()).GetValue("Imaging", "RootCaptureDirectory"), "/captures");
    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForEventCount(EvShutDown, 1));

    // Once the data folder can be made, the next start-up merges them.
    fs::remove(data);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, 2));
    EXPECT_EQ(QDR::IniFile::IniFile((data / "GenericOptions.ini").string()).GetValue("Imaging", "RootCaptureDirectory"),
              "/captures");
    EXPECT_FALSE(fs::exists(temporary));
    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForEventCount(EvShutDown, 2));
}

// An entry point of the start-up that never returns holds the driver's thread, on which the reply
// timer runs: the start-up is given up within the reply bound all the same, ShutDown and
// DLLShutDown answer at once, and the shut-down ends once the plug-in returns.
class NeverReturningStartUpCall : public HostFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(NeverReturningStartUpCall, IsGivenUpWithinTheReplyBound) {
    const std::string entryPoint = GetParam();
    const fs::path gate = home() / (entryPoint + ".gate");
    // Whatever fails, the plug-in is let go at the end, so that the test's end unloads it.
    struct Release {
        fs::path gate;
        ~Release() { WriteFile(gate, ""); }
    } release{gate};
    AddPlugin("Scripted", "TestScanner", "[On " + entryPoint + "]\nThread=inline\nStep=Gate|" + gate.string() + "\n");
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");

    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead, -1, std::chrono::milliseconds(5000)))
        << "still starting up, state " << State();
    EXPECT_TRUE(WaitForState(7));
    EXPECT_TRUE(RingReader(m_RingName).HasLine("did not answer " + entryPoint + " within 300 ms. Giving up."));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(px.ShutDown(), 2);
    EXPECT_EQ(px.DLLShutDown(), 2) << "the driver's thread is still inside the plug-in";
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

    WriteFile(gate, "");
    ASSERT_TRUE(WaitForShutDown());
    EXPECT_EQ(Events(), DeadStartUpEvents());
    EXPECT_EQ(Record("TestScanner", "load").size(), Record("TestScanner", "unload").size());
    // Nothing waited for the held thread: once the plug-in returned, the shut-down ran at once.
    EXPECT_FALSE(RingReader(m_RingName).HasLine("The shut-down on the message thread did not end"));
}

INSTANTIATE_TEST_SUITE_P(Installations, NeverReturningStartUpCall,
                         ::testing::Values("InitializePlugin", "InitializeDevices"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A bundle's place taken by a FIFO: opening it as a library would wait for a writer for good.
TEST_F(Installation, ABundleThatIsAFifoIsRefusedAndTheStartUpEndsInIsDead) {
    fs::path fifo = PluginRoot() / "Fifo" / "Fifo.plugin";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_EQ(px.StartUp(), 0);
    bool down = WaitForShutDown(std::chrono::milliseconds(5000));
    if (!down) {
        // Lets a loader stuck in the open go on (it then reads an empty file), so the test ends.
        int writer = open(fifo.c_str(), O_WRONLY);
        if (writer >= 0)
            close(writer);
        WaitForShutDown();
    }
    EXPECT_TRUE(down) << "the start-up hung on the FIFO";
    EXPECT_EQ(Events(), DeadStartUpEvents());
}

} // namespace
