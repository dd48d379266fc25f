// Finding, probing and choosing among several installed plug-ins, through libPellix.so built with
// test hooks for the selection window and the switch that suppresses dialogs.

#include "HostFixture.h"

#include "IniFile/IniFile.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

constexpr int32_t Headless = -100; // no window system: the default provider
constexpr int32_t Closed = -1;     // the user closes the window without OK

class ChoiceFixture : public HostFixture {
protected:
    ChoiceFixture() { m_CoreLibrary = PELLIX_HOOKED_LIBRARY; }

    void LoadHooked(int32_t uiAnswer, bool suppress) {
        ASSERT_NO_FATAL_FAILURE(LoadLibrary(PELLIX_HOOKED_LIBRARY));
        m_Ui = std::make_unique<ScriptedUi>(uiAnswer);
        if (uiAnswer != Headless)
            Hook<void (*)(QDR::UI::UiProvider*)>("PellixTest_SetUiProvider")(m_Ui.get());
        Hook<void (*)(int)>("PellixTest_SuppressAllDialogs")(suppress ? 1 : 0);
    }

    void TearDown() override {
        HostFixture::TearDown();
        if (auto reset = reinterpret_cast<void (*)(QDR::UI::UiProvider*)>(Symbol("PellixTest_SetUiProvider")))
            reset(nullptr);
    }

    template <typename F> F Hook(const char* name) {
        auto hook = reinterpret_cast<F>(Symbol(name));
        EXPECT_NE(hook, nullptr) << name;
        return hook;
    }

    // Waits for the end of the start-up: ChangeOptions or ShutDown.
    bool WaitForOutcome() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const RecordedEvent& event : Events()) {
                if (event.id == EvChangeOptions || event.id == EvShutDown)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<ScriptedUi> m_Ui;
};

std::string Attached(int status) { return "[Devices]\nAttached=" + std::to_string(status) + "\n"; }

struct ChoiceCase {
    const char* name;
    int alpha;  // attach status Alpha reports when probed
    int bravo;  // and Bravo
    bool suppress;
    int32_t ui; // the row the user confirms, Closed, or Headless
    const char* chosen; // the bundle loaded for good, or "" for none (IsDead)
    bool window;        // a selection window was shown
};

// Test names and messages show the case by its name.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

const ChoiceCase ChoiceCases[] = {
    {"OnlyAttachedOneIsTakenWithoutWindow", 1, 0, false, 0, "Alpha", false},
    {"DetachedFirstIsSkipped", 0, 1, false, 0, "Bravo", false},
    {"UnknownStatusIsACandidateToo", 0, -1, false, 0, "Bravo", false},
    {"NoCandidateIsDead", 0, 0, false, 0, "", false},
    {"UserPicksTheSecondRow", 1, -1, false, 1, "Bravo", true},
    {"UserClosesTheWindow", 1, 1, false, Closed, "", true},
    {"HeadlessTakesTheFirstListed", -1, 1, false, Headless, "Alpha", false},
    {"SuppressedTakesTheAttachedOne", -1, 1, true, 0, "Bravo", false},
    {"SuppressedTakesTheFirstOfTwoAttached", 1, 1, true, 0, "Alpha", false},
    {"SuppressedWithoutAttachedIsDead", -1, -1, true, 0, "", false},
};

class PluginChoice : public ChoiceFixture, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PluginChoice, ProbesEveryCandidateAndLoadsTheChosenOneAfresh) {
    const ChoiceCase& c = GetParam();
    AddPlugin("A", "Alpha", Attached(c.alpha));
    AddPlugin("B", "Bravo", Attached(c.bravo));
    ASSERT_NO_FATAL_FAILURE(LoadHooked(c.ui, c.suppress));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForOutcome());

    for (const char* name : {"Alpha", "Bravo"}) {
        EXPECT_EQ(Record(name, "call", "AreDevicesAttached").size(), 1u) << name << " probed once";
        bool chosen = std::string(c.chosen) == name;
        EXPECT_EQ(Record(name, "load").size(), chosen ? 2u : 1u) << name;
        EXPECT_EQ(Record(name, "call", "InitializeDevices").size(), chosen ? 1u : 0u) << name;
        for (const ScriptedLine& call : Record(name, "call", "InitializeDll"))
            EXPECT_EQ(call.fields.at(1), "1") << name << ": the final load shares no state with the probe";
    }
    if (*c.chosen != '\0') {
        EXPECT_EQ(State(), 2);
    } else {
        ASSERT_TRUE(WaitForShutDown());
        EXPECT_EQ(Events(), DeadStartUpEvents());
    }

    std::vector<ScriptedUi::Shown> shown = m_Ui->Selections();
    ASSERT_EQ(shown.size(), c.window ? 1u : 0u);
    if (c.window) {
        EXPECT_EQ(shown[0].title, "Select a scanner");
        EXPECT_EQ(shown[0].entries, (std::vector<std::string>{"Alpha", "Bravo"}));
    }
}

INSTANTIATE_TEST_SUITE_P(TwoCandidates, PluginChoice, ::testing::ValuesIn(ChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// A candidate that never answers its initialisation is given up like one that does not load: the
// probing goes on and another attached plug-in is still chosen.
TEST_F(ChoiceFixture, TheDriverKeepsTheVersionTheLoadedPluginsDescriptionGives) {
    AddPlugin("A", "Alpha",
              "Description=<PellixScannerPlugin><Description><Version>3.2.1.9</Version></Description>"
              "</PellixScannerPlugin>\n" +
                  Attached(1));
    ASSERT_NO_FATAL_FAILURE(LoadHooked(Headless, false));
    char version[32] = "x";
    Hook<void (*)(char*, unsigned)>("PellixTest_PluginVersionText")(version, sizeof version);
    EXPECT_STREQ(version, "") << "no plug-in loaded yet";
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForOutcome());
    Hook<void (*)(char*, unsigned)>("PellixTest_PluginVersionText")(version, sizeof version);
    EXPECT_STREQ(version, "3.2.1.9");
}

TEST_F(ChoiceFixture, ACandidateThatNeverAnswersItsProbeIsSkipped) {
    AddPlugin("A", "Alpha", "[On InitializePlugin]\n");
    AddPlugin("B", "Bravo", Attached(1));
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadHooked(Headless, false));
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(Record("Alpha", "call", "AreDevicesAttached").empty());
    EXPECT_EQ(Record("Alpha", "load").size(), 1u);
    EXPECT_EQ(Record("Alpha", "unload").size(), 1u) << "unloaded by the next load";
    EXPECT_EQ(Record("Bravo", "load").size(), 2u);
    EXPECT_EQ(Record("Bravo", "call", "InitializeDevices").size(), 1u);
}

// A plug-in that throws out of its entry points (here out of every one, InitializeDll first) is
// a candidate that does not load: the start-up goes on without it rather than stopping half-way.
TEST_F(ChoiceFixture, ACandidateWhoseEntryPointsThrowIsPassedOverAndTheNextOneIsChosen) {
    AddPlugin("A", "Alpha", "", THROWING_PLUGIN);
    AddPlugin("B", "Bravo", Attached(1));
    ASSERT_NO_FATAL_FAILURE(LoadHooked(Headless, false));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForOutcome()) << "state " << State();
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(Record("Bravo", "call", "InitializeDevices").size(), 1u);
}

// The completion a candidate reported before its InitializePlugin refused is no answer of the next
// candidate: it must not end that probe, nor have the refused one asked about its devices.
TEST_F(ChoiceFixture, TheCompletionOfACandidateThatRefusedItsInitialisationIsIgnored) {
    AddPlugin("A", "Alpha",
              "[On InitializePlugin]\nThread=inline\nStep=PluginInitializationComplete|0\n"
              "[Answers]\nInitializePlugin=0\n" +
                  Attached(1));
    AddPlugin("B", "Bravo", Attached(1));
    ASSERT_NO_FATAL_FAILURE(LoadHooked(Headless, false));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(Record("Alpha", "call", "AreDevicesAttached").empty());
    EXPECT_EQ(Record("Alpha", "load").size(), 1u);
    EXPECT_EQ(Record("Bravo", "call", "AreDevicesAttached").size(), 1u);
    EXPECT_EQ(Record("Bravo", "load").size(), 2u);
    EXPECT_EQ(Record("Bravo", "call", "InitializeDevices").size(), 1u);
}

// A candidate that asks to be disconnected, or loses its device, while it is only being probed is
// not the transport's yet: the probing goes on, nothing is declared dead, and the one chosen works.
struct ProbedDisconnectCase {
    const char* name;
    const char* alpha; // Alpha's scenario; it reports attached
};
void PrintTo(const ProbedDisconnectCase& c, std::ostream* out) { *out << c.name; }

class ProbedDisconnect : public ChoiceFixture, public ::testing::WithParamInterface<ProbedDisconnectCase> {};

TEST_P(ProbedDisconnect, NeitherUnloadsNorKillsTheTransport) {
    AddPlugin("A", "Alpha", std::string(GetParam().alpha) + Attached(1));
    AddPlugin("B", "Bravo", Attached(0));
    ASSERT_NO_FATAL_FAILURE(LoadHooked(Headless, false));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForOutcome()) << "state " << State();
    EXPECT_EQ(State(), 2);
    for (const RecordedEvent& event : Events())
        EXPECT_NE(event.id, EvIsDead);
    EXPECT_EQ(Record("Alpha", "load").size(), 2u) << "probed, then loaded for good";
    EXPECT_EQ(Record("Alpha", "call", "InitializeDevices").size(), 1u);
    EXPECT_EQ(Record("Alpha", "unload").size(), 1u) << "unloaded only by the next candidate's load";
    EXPECT_EQ(px.ShutDown(), 0);
}

const ProbedDisconnectCase ProbedDisconnectCases[] = {
    {"RequestWhenAskedAboutItsDevices", "[On AreDevicesAttached]\nThread=inline\nStep=RequestPluginDisconnect\n"},
    {"DeviceLostWhenAskedAboutItsDevices",
     "[On AreDevicesAttached]\nThread=inline\nStep=DeviceDisconnected|SCRIPTED0\n"},
};
INSTANTIATE_TEST_SUITE_P(Probing, ProbedDisconnect, ::testing::ValuesIn(ProbedDisconnectCases),
                         [](const ::testing::TestParamInfo<ProbedDisconnectCase>& info) { return info.param.name; });

using Discovery = ChoiceFixture;

TEST_F(Discovery, TakesOneBundlePerFolderInNameOrderAndNamesItWithoutUnderscores) {
    AddPlugin("A", "Zulu", Attached(-1));
    AddPlugin("A", "Alpha_One", Attached(-1));
    AddPlugin("D", "Delta", Attached(-1));
    fs::create_directories(PluginRoot() / "C");
    fs::copy_file(SCRIPTED_FULL, PluginRoot() / "C" / "Upper.PLUGIN");
    fs::copy_file(SCRIPTED_FULL, PluginRoot() / "Loose.plugin");
    ASSERT_NO_FATAL_FAILURE(LoadHooked(Closed, false));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForShutDown());

    std::vector<ScriptedUi::Shown> shown = m_Ui->Selections();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].entries, (std::vector<std::string>{"Alpha One", "Delta"}));
    EXPECT_TRUE(Record("Zulu").empty()) << "the second bundle of a folder is never loaded";

    QDR::IniFile::IniFile common((home() / ".Quandor/Common/QdrData.ini").string());
    std::string info = common.GetValue("Plugins", "PluginInfo");
    size_t first = info.find("<Name>Alpha One</Name>");
    size_t second = info.find("<Name>Delta</Name>");
    EXPECT_NE(first, std::string::npos) << info;
    EXPECT_NE(second, std::string::npos) << "every probe adds its Plugin element: " << info;
    EXPECT_LT(first, second);
}

} // namespace
