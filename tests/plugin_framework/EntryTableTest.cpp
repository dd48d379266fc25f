// The bundle's entry table as the core sees it: the look-up by name, the refusals before the
// bundle is initialised, the texts handed out, the checks and their order, and the log lines.

#include "BundleFixture.h"
#include "PluginWinApp.h"
#include "ProbePlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <cstring>
#include <functional>
#include <set>

namespace pellix::test {
namespace {

namespace PCI = QDR::PluginCInterface;

class EntryTableTest : public BundleTest {
protected:
    void SetUp() override { LoadBundle(PROBE_BUNDLE); }

    ProbePlugin* Probe() {
        auto get = reinterpret_cast<PluginInterface* (*)()>(m_Bundle->Symbol("PellixScannerPlugin"));
        return static_cast<ProbePlugin*>(get());
    }
    std::vector<std::string> ProbeCalls() {
        std::lock_guard<std::mutex> lock(Probe()->Script().mutex);
        return Probe()->Script().calls;
    }
};

TEST_F(EntryTableTest, LooksUpEachEntryPointByItsExactName) {
    std::set<PCI::FunctionRetType> seen;
    const char* names[] = {
#define NAME(name, result, arguments) #name,
        PELLIX_PLUGIN_ENTRY_POINTS(NAME)
#undef NAME
    };
    for (const char* name : names) {
        PCI::FunctionRetType entry = m_Bundle->Lookup(name);
        EXPECT_NE(entry, nullptr) << name;
        seen.insert(entry);
    }
    EXPECT_EQ(seen.size(), 37u);
    // The exit line shows the entry point's address in full.
    char address[32];
    std::snprintf(address, sizeof address, "0x%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_Bundle->Lookup("ReleaseMemory"))));
    EXPECT_TRUE(HasRecord(std::string("<- GetPluginFunction(ReleaseMemory) returned ") + address))
        << RecordsWith("GetPluginFunction(ReleaseMemory)");

    for (const char* wrong : {"initializedll", "INITIALIZEDLL", "InitializeDll ", " InitializeDll", "Initialize",
                              "GetPluginFunction", ""})
        EXPECT_EQ(m_Bundle->Lookup(wrong), nullptr) << "'" << wrong << "'";
    EXPECT_EQ(m_Bundle->Lookup(nullptr), nullptr);
    EXPECT_TRUE(HasRecord("-> GetPluginFunction((null))")) << RecordsWith("GetPluginFunction((null))");
    EXPECT_TRUE(HasRecord("<- GetPluginFunction((null)) returned (nullptr)"));
    EXPECT_TRUE(HasRecord("<- GetPluginFunction(Initialize) returned (nullptr)"));
}

// Every entry that needs the wrapper, called before InitializeDll: its refusal value, the one
// error line, and the out-text left alone.
TEST_F(EntryTableTest, RefusesEveryWrapperEntryBeforeInitializeDll) {
    PluginBundle& b = *m_Bundle;
    char* untouched = reinterpret_cast<char*>(0x1234);
    char* text = untouched;
    uint8_t handled = 7;
    struct Row {
        const char* name;
        std::function<int64_t()> call;
        int64_t refused;
    };
    const char* id = "dev1";
    const std::vector<Row> rows = {
        {"GetAPIVersion", [&] { return b.GetAPIVersion(&text); }, 0},
        {"GetPluginDescription", [&] { return b.GetPluginDescription(&text); }, 0},
        {"InitializePlugin", [&] { return b.InitializePlugin("<InitializePlugin/>"); }, 0},
        {"ShutdownPlugin", [&] { return b.ShutdownPlugin(); }, 0},
        {"GetErrors", [&] { return b.GetErrors(&text); }, 0},
        {"AreDevicesAttached", [&] { return b.AreDevicesAttached(); }, -1},
        {"InitializeDevices", [&] { return b.InitializeDevices(); }, 0},
        {"ShutdownDevices", [&] { return b.ShutdownDevices(); }, 0},
        {"GetDeviceState", [&] { return b.GetDeviceState(id); }, 0},
        {"GetDeviceConfiguration", [&] { return b.GetDeviceConfiguration(id, &text); }, 0},
        {"GetUniqueOptionsSupported", [&] { return b.GetUniqueOptionsSupported(id, &text); }, 0},
        {"PrepareToChangeOptions", [&] { return b.PrepareToChangeOptions(id); }, 0},
        {"EnableOptions", [&] { return b.EnableOptions(id, "<a/>", "<b/>"); }, 0},
        {"StartFeeding", [&] { return b.StartFeeding(id, 0, 3); }, 0},
        {"StopFeeding", [&] { return b.StopFeeding(id); }, 0},
        {"ProcessItem", [&] { return b.ProcessItem(id, "<x/>"); }, 0},
        {"SuspendItem", [&] { return b.SuspendItem(id, 1); }, 0},
        {"SetEndorseText", [&] { return b.SetEndorseText(id, 1, "text"); }, 0},
        {"EjectItems", [&] { return b.EjectItems(id); }, 0},
        {"ExceptionProcessed", [&] { return b.ExceptionProcessed(id); }, 0},
        {"ExceptionProcessing", [&] { return b.ExceptionProcessing(id, &handled, &text); }, 0},
        {"ItemCreated", [&] { return b.ItemCreated(id, 1); }, 0},
        {"ItemCompleted", [&] { return b.ItemCompleted(id, 1); }, 0},
        {"PluginHandlesImageFileSets", [&] { return b.PluginHandlesImageFileSets(); }, 0},
        {"SetImageFileSetDirectory", [&] { return b.SetImageFileSetDirectory(nullptr); }, 0},
        {"SetImageFileSetHeaderText", [&] { return b.SetImageFileSetHeaderText("h"); }, 0},
        {"SetImageFileSetName", [&] { return b.SetImageFileSetName("n"); }, 0},
        {"SetImageFileSetItemText", [&] { return b.SetImageFileSetItemText("i"); }, 0},
        {"ClearTrack", [&] { return b.ClearTrack(id); }, 0},
        {"StartOEMCleaningMode", [&] { return b.StartOEMCleaningMode(id); }, 0},
        {"CancelOEMCleaningMode", [&] { return b.CancelOEMCleaningMode(id); }, 0},
        {"ValidateCleaningMode", [&] { return b.ValidateCleaningMode(); }, 0},
        {"SetPellixMethodFunctionPtr", [&] { b.SetPellixMethodFunctionPtr("NewItem", nullptr); return int64_t(0); }, 0},
        {"ReceivePassThroughMessage", [&] { b.ReceivePassThroughMessage(nullptr, nullptr); return int64_t(0); }, 0},
    };
    for (const Row& row : rows) {
        size_t before = CountRecords("ERROR: CinterfaceWrapper is nullptr");
        EXPECT_EQ(row.call(), row.refused) << row.name;
        EXPECT_EQ(CountRecords("ERROR: CinterfaceWrapper is nullptr"), before + 1) << row.name;
    }
    EXPECT_EQ(text, untouched);
    EXPECT_EQ(handled, 7);
    // Only the wrapper check runs: a null folder adds nothing of its own.
    EXPECT_FALSE(HasRecord("ERROR: pDirectory is nullptr"));
    EXPECT_FALSE(HasRecord("ERROR: DeviceId is nullptr"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::AreDevicesAttached() returned -1"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::GetDeviceState(dev1) returned 0"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::StopFeeding(dev1) returned isFalse"));
    EXPECT_TRUE(HasRecord("-> QDR::PluginInterface::SetPellixMethodFunctionPtr(NewItem, 0x0000000000000000)"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::SetPellixMethodFunctionPtr(NewItem, 0x0000000000000000)"));
}

TEST_F(EntryTableTest, InitializesOnceAndDeInitializesAlways) {
    auto object = reinterpret_cast<PluginInterface* (*)()>(m_Bundle->Symbol("PellixScannerPlugin"));
    auto holder = reinterpret_cast<PluginWinApp*>(m_Bundle->Symbol("thePlugin"));
    ASSERT_NE(holder, nullptr);

    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1); // nothing to delete is no error
    EXPECT_EQ(RecordsWith("ERROR"), "");
    EXPECT_EQ(m_Bundle->InitializeDll(), 1);
    PluginInterface* first = holder->GetPluginPtr();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_Bundle->InitializeDll(), 0);
    EXPECT_EQ(holder->GetPluginPtr(), first);
    EXPECT_EQ(object(), first);
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::InitializeDll() returned isTrue"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::InitializeDll() returned isFalse"));

    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    EXPECT_EQ(holder->GetPluginPtr(), nullptr);
    EXPECT_EQ(m_Bundle->StopFeeding("dev"), 0);
    EXPECT_EQ(m_Bundle->InitializeDll(), 1);
    EXPECT_NE(holder->GetPluginPtr(), nullptr);
    EXPECT_EQ(m_Bundle->StopFeeding("dev"), 1);
}

// The core may call an entry on an application's thread (a pass-through, a stop of feeding) while
// its message thread is still making the bundle's wrapper in InitializeDll: such an entry finds no
// wrapper yet and refuses, or finds it whole.
TEST_F(EntryTableTest, AnEntryOnAnotherThreadDuringInitializeDllFindsNoWrapperOrAWholeOne) {
    PluginBundle& b = *m_Bundle;
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0}, answered{0};
    std::thread asking([&] {
        while (!stop.load()) {
            const int32_t state = b.GetDeviceState("DEV");
            ++(state == DeviceState_Unknown ? refused : answered);
            if (state != DeviceState_Unknown && state != DeviceState_Disconnected)
                ADD_FAILURE() << "state " << state;
        }
    });
    auto waitFor = [](const std::atomic<long>& count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count.load() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        return count.load() > 0;
    };
    EXPECT_TRUE(waitFor(refused));
    EXPECT_EQ(b.InitializeDll(), 1);
    EXPECT_TRUE(waitFor(answered));
    stop = true;
    asking.join();
    EXPECT_EQ(b.DeInitializeDll(), 1);
}

// Two threads that call InitializeDll at the same moment make one wrapper and one plug-in object
// between them: one answers true, the other false, and DeInitializeDll then leaves nothing behind.
TEST_F(EntryTableTest, InitializeDllOnTwoThreadsAtOnceMakesOneWrapper) {
    auto holder = reinterpret_cast<PluginWinApp*>(m_Bundle->Symbol("thePlugin"));
    ASSERT_NE(holder, nullptr);
    PluginBundle& b = *m_Bundle;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        auto initialize = [&](uint8_t& answer) {
            ++ready;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (ready.load() < 2 && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            answer = b.InitializeDll();
        };
        uint8_t first = 9, second = 9;
        std::thread one(initialize, std::ref(first));
        std::thread two(initialize, std::ref(second));
        one.join();
        two.join();
        ASSERT_EQ(first + second, 1) << int(first) << " and " << int(second);
        ASSERT_NE(holder->GetPluginPtr(), nullptr);
        ASSERT_EQ(b.DeInitializeDll(), 1);
        ASSERT_EQ(holder->GetPluginPtr(), nullptr);
        ASSERT_EQ(b.StopFeeding("dev"), 0);
    }
    EXPECT_EQ(CountRecords("-> PellixCInterfaceWrapper::PellixCInterfaceWrapper()"),
              CountRecords("-> PellixCInterfaceWrapper::~PellixCInterfaceWrapper()"));
}

// DeInitializeDll on one thread while InitializeDll runs on another: afterwards the bundle is
// either initialised with a whole wrapper and plug-in object, or not initialised at all.
TEST_F(EntryTableTest, DeInitializeDllBesideInitializeDllLeavesAWholeWrapperOrNone) {
    auto holder = reinterpret_cast<PluginWinApp*>(m_Bundle->Symbol("thePlugin"));
    ASSERT_NE(holder, nullptr);
    PluginBundle& b = *m_Bundle;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(b.InitializeDll(), 1);
        std::atomic<int> ready{0};
        auto together = [&] {
            ++ready;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (ready.load() < 2 && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        };
        uint8_t initialized = 9;
        std::thread deinit([&] {
            together();
            b.DeInitializeDll();
        });
        std::thread init([&] {
            together();
            initialized = b.InitializeDll();
        });
        deinit.join();
        init.join();
        const bool held = b.StopFeeding("dev") == 1;
        EXPECT_EQ(held, holder->GetPluginPtr() != nullptr) << "initialised " << int(initialized);
        ASSERT_EQ(b.DeInitializeDll(), 1);
        ASSERT_EQ(holder->GetPluginPtr(), nullptr);
    }
}

TEST_F(EntryTableTest, ReleaseMemoryWorksWithoutWrapper) {
    EXPECT_EQ(m_Bundle->ReleaseMemory(nullptr), 1);
    EXPECT_EQ(m_Bundle->ReleaseMemory(new char[16]()), 1); // freed, or the leak check fails
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    ASSERT_EQ(m_Bundle->DeInitializeDll(), 1);
    EXPECT_EQ(m_Bundle->ReleaseMemory(new char[3]()), 1);
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::ReleaseMemory(0x0000000000000000) returned isTrue"));
}

TEST_F(EntryTableTest, HandsOutTextsWhateverThePluginAnswered) {
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    ProbeScript& script = Probe()->Script();
    script.answer = false;
    script.configuration = "<DeviceConfiguration>\n  <Pockets>2</Pockets>\n</DeviceConfiguration>\n";
    script.errors = "an & error";

    char* text = nullptr;
    EXPECT_EQ(m_Bundle->GetDeviceConfiguration("dev1", &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), script.configuration);
    m_Bundle->ReleaseMemory(text);

    text = nullptr;
    EXPECT_EQ(m_Bundle->GetErrors(&text), 1);
    EXPECT_EQ(m_Bundle->Take(text), "an & error");

    // An empty text is one byte holding zero.
    text = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(m_Bundle->GetPluginDescription(&text), 1);
    ASSERT_NE(text, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(text[0], '\0');
    m_Bundle->ReleaseMemory(text);

    text = nullptr;
    EXPECT_EQ(m_Bundle->GetAPIVersion(&text), 1);
    EXPECT_EQ(m_Bundle->Take(text), "9.8.7 - 4.0.0");
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::GetAPIVersion() returned 9.8.7 - 4.0.0"));
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::GetDeviceConfiguration(dev1, ...) returned false"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::GetDeviceConfiguration(dev1) returned isTrue"));
}

TEST_F(EntryTableTest, ExceptionProcessingHandsOutFlagAndText) {
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    ProbeScript& script = Probe()->Script();
    for (bool handled : {true, false}) {
        script.exceptionHandled = handled;
        script.exceptionXml = handled ? "<Exception/>" : "";
        uint8_t flag = 9;
        char* text = nullptr;
        EXPECT_EQ(m_Bundle->ExceptionProcessing("dev1", &flag, &text), 1);
        EXPECT_EQ(flag, handled ? 1 : 0);
        EXPECT_EQ(m_Bundle->Take(text), script.exceptionXml);
    }
}

// The checks of entries with several pointer arguments: in table order, the first failure only.
TEST_F(EntryTableTest, ChecksArgumentsInOrderAndReportsOnlyTheFirstFailure) {
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    struct Row {
        std::function<int64_t()> call;
        const char* message;
    };
    PluginBundle& b = *m_Bundle;
    const std::vector<Row> rows = {
        {[&] { return b.EnableOptions("dev1", nullptr, nullptr); }, "ERROR: GenericOptionsXML is nullptr"},
        {[&] { return b.EnableOptions("dev1", "<g/>", nullptr); }, "ERROR: UniqueOptionsXML is nullptr"},
        {[&] { return b.EnableOptions(nullptr, nullptr, nullptr); }, "ERROR: DeviceId is nullptr"},
        {[&] { b.ReceivePassThroughMessage(nullptr, nullptr); return int64_t(0); }, "ERROR: DeviceId is nullptr"},
        {[&] { b.ReceivePassThroughMessage("dev1", nullptr); return int64_t(0); }, "ERROR: XML is nullptr"},
        {[&] { return b.ProcessItem("dev1", nullptr); }, "ERROR: XML is nullptr"},
        {[&] { return b.InitializePlugin(nullptr); }, "ERROR: XML is nullptr"},
        {[&] { return b.ProcessItem(nullptr, nullptr); }, "ERROR: DeviceId is nullptr"},
        {[&] { return b.SetImageFileSetDirectory(nullptr); }, "ERROR: pDirectory is nullptr"},
        {[&] { return b.SetImageFileSetHeaderText(nullptr); }, "ERROR: pText is nullptr"},
        {[&] { return b.SetImageFileSetName(nullptr); }, "ERROR: pName is nullptr"},
        {[&] { return b.SetImageFileSetItemText(nullptr); }, "ERROR: pText is nullptr"},
        {[&] { return b.GetDeviceState(nullptr); }, "ERROR: DeviceId is nullptr"},
        {[&] { return b.ItemCreated(nullptr, 3); }, "ERROR: DeviceId is nullptr"},
    };
    const char* all[] = {"ERROR: GenericOptionsXML is nullptr", "ERROR: UniqueOptionsXML is nullptr",
                         "ERROR: DeviceId is nullptr",          "ERROR: XML is nullptr",
                         "ERROR: pDirectory is nullptr",        "ERROR: pText is nullptr",
                         "ERROR: pName is nullptr"};
    for (size_t i = 0; i < rows.size(); ++i) {
        std::map<std::string, size_t> before = RecordCounts();
        EXPECT_EQ(rows[i].call(), 0) << i;
        std::map<std::string, size_t> after = RecordCounts();
        for (const char* m : all)
            EXPECT_EQ(after[m], before[m] + (std::string(m) == rows[i].message ? 1 : 0)) << i << " " << m;
    }
    EXPECT_TRUE(ProbeCalls().empty()) << "a refused call reached the plug-in object";
}

// A refusal is a value the entry fixes itself: its exit line ends "isFalse", whichever check
// refused, while an answer of the plug-in object's shows as its number.
TEST_F(EntryTableTest, EveryRefusalEndsItsExitLineWithIsFalse) {
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    PluginBundle& b = *m_Bundle;
    struct Row {
        std::function<int64_t()> call;
        const char* exitLine;
    };
    const Row rows[] = {
        {[&] { return b.EnableOptions("dev1", nullptr, "<u/>"); }, "<- QDR::PluginInterface::EnableOptions(dev1) returned isFalse"},
        {[&] { return b.EnableOptions("dev2", "<g/>", nullptr); }, "<- QDR::PluginInterface::EnableOptions(dev2) returned isFalse"},
        {[&] { return b.EnableOptions(nullptr, "<g/>", "<u/>"); }, "<- QDR::PluginInterface::EnableOptions((null)) returned isFalse"},
        {[&] { return b.ProcessItem("dev3", nullptr); }, "<- QDR::PluginInterface::ProcessItem(dev3) returned isFalse"},
        {[&] { return b.ProcessItem(nullptr, "<x/>"); }, "<- QDR::PluginInterface::ProcessItem((null)) returned isFalse"},
        {[&] { return b.InitializePlugin(nullptr); }, "<- QDR::PluginInterface::InitializePlugin() returned isFalse"},
        {[&] { return b.SetImageFileSetName(nullptr); }, "<- QDR::PluginInterface::SetImageFileSetName((null)) returned isFalse"},
        {[&] { return b.SuspendItem(nullptr, 4); }, "<- QDR::PluginInterface::SuspendItem((null)) returned isFalse"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), 0) << row.exitLine;
        EXPECT_EQ(CountRecords(row.exitLine), 1u) << RecordsWith(" returned ");
    }
    EXPECT_TRUE(ProbeCalls().empty());
}

TEST_F(EntryTableTest, ForwardsArgumentsAndAnswers) {
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    EXPECT_EQ(m_Bundle->EnableOptions("dev1", "<GenericOptions/>", "<UniqueOptions/>"), 1);
    EXPECT_EQ(m_Bundle->StartFeeding("dev1", 5, 12), 1);
    EXPECT_EQ(m_Bundle->ProcessItem("dev1", "<ItemProcessInstructions/>"), 1);
    EXPECT_EQ(m_Bundle->SetEndorseText("dev1", 1, "PAY TO"), 1);
    m_Bundle->ReceivePassThroughMessage("dev1", "<PassThroughCall/>");
    EXPECT_EQ(m_Bundle->SetImageFileSetName("set-1"), 1);
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 1);
    EXPECT_EQ(m_Bundle->GetDeviceState("dev1"), DeviceState_Feeding);
    Probe()->Script().answer = false;
    EXPECT_EQ(m_Bundle->ItemCompleted("dev1", 4), 0);

    EXPECT_EQ(ProbeCalls(), (std::vector<std::string>{
                                "EnableOptions|dev1|<GenericOptions/>|<UniqueOptions/>",
                                "StartFeeding|dev1|5|12",
                                "ProcessItem|dev1|<ItemProcessInstructions/>",
                                "SetEndorseText|dev1|1|PAY TO",
                                "ReceivePassThroughMessage|dev1|<PassThroughCall/>",
                                "SetImageFileSetName|set-1",
                                "ItemCompleted|dev1|4",
                            }));
    // A feed source without a name is forwarded unchanged and logged by number.
    EXPECT_TRUE(HasRecord("-> QDR::PluginInterface::StartFeeding(dev1, Unknown value : 5, 12)"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::StartFeeding(dev1, Unknown value : 5, 12) returned 1"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::SetEndorseText(dev1) returned true"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::ItemCompleted(dev1) returned 0"));
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::StartFeeding(dev1, Unknown value : 5, 12) returned true"));
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::GetDeviceState(dev1) returned 7"));
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::GetDeviceState(dev1) returned DeviceState_Feeding"));
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::AreDevicesAttached() returned DeviceStatusAttached"));
}

TEST_F(EntryTableTest, AnExceptionInThePluginNeverLeavesTheEntryPoint) {
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    Probe()->Script().throwInStopFeeding = true;
    EXPECT_EQ(m_Bundle->StopFeeding("dev1"), 0);
    EXPECT_TRUE(HasRecord("ERROR: StopFeeding failed: device gone")) << Dump();
    EXPECT_TRUE(HasRecord("<- QDR::PluginInterface::StopFeeding(dev1) :  Did not log a return."));
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::StopFeeding(dev1) :  Did not log a return."));
}

// Every logging source file of a bundle opens the ring that the logging ini names, and switches
// saving the ring to disk on when the ini asks for it.
class BundleLogTest : public BundleTest {};

TEST_F(BundleLogTest, SavesTheRingToTheFolderTheLoggingIniNames) {
    namespace fs = std::filesystem;
    const fs::path saved = home() / "saved logs";
    fs::create_directories(saved);
    LoadBundle(PROBE_BUNDLE, "NumberOfRecords=1000\nLengthOfRecord=256\nAutoLogToDiskEnabled=true\nAutoLogToDiskPath=" +
                                 saved.string() + "\n");
    for (int i = 0; i < 600; ++i) // the smallest ring holds 1000 records
        m_Bundle->Lookup("NoSuchEntry");
    EXPECT_TRUE(HasRecord("-> GetPluginFunction(NoSuchEntry)"));

    // The snapshot is taken by whichever of the bundle's loggers writes the ring's trigger record;
    // the ring goes on filling until one has been saved.
    fs::path file;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         file.empty() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        for (int i = 0; i < 50; ++i)
            m_Bundle->Lookup("NoSuchEntry");
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(saved, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Pellix-", 0) == 0 && entry.path().extension() == ".log" && entry.file_size(error) > 0)
                file = entry.path();
        }
    }
    ASSERT_FALSE(file.empty()) << "no saved log in " << saved;
    m_Bundle->Unload(); // the saving threads have finished once the bundle's loggers are gone
    EXPECT_NE(ReadFile(file).find("GetPluginFunction(NoSuchEntry)"), std::string::npos);
}

} // namespace
} // namespace pellix::test
