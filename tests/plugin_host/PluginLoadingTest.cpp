// Loading real plug-in bundles (the scripted test plug-in in its variants) into the holder, and
// calling every entry point through it.

#include "HostTestSupport.h"
#include "PellixConstants.h"
#include "PluginCInterface/PellixCInterface.h"
#include "PluginCInterface/PluginCInterfaceWrapper.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace pellix::test;

namespace {

const std::string Full = SCRIPTED_FULL;
const std::string Partial = SCRIPTED_PARTIAL;
const std::string NoResolver = SCRIPTED_NO_RESOLVER;
const std::string NoRelease = SCRIPTED_NO_RELEASE;
const std::string Throwing = THROWING_PLUGIN;

class PluginLoading : public HostTest {
protected:
    // Fields of the record's lines of one kind, each joined with "|".
    std::vector<std::string> Record(const std::string& kind, const std::string& name = "") const {
        std::vector<std::string> texts;
        for (const ScriptedLine& line : m_Scenario.Lines(kind, name))
            texts.push_back(line.Text());
        return texts;
    }
    std::string LastCall() const {
        std::vector<std::string> calls = Record("call");
        return calls.empty() ? "" : calls.back();
    }
    // Bundle names of the load and unload lines, in order ("+Name" loaded, "-Name" unloaded).
    std::vector<std::string> LoadsAndUnloads() const {
        std::vector<std::string> events;
        for (const ScriptedLine& line : m_Scenario.Lines()) {
            if (line.kind == "load" || line.kind == "unload")
                events.push_back((line.kind == "load" ? "+" : "-") + line.bundle);
        }
        return events;
    }

    ScriptedScenario m_Scenario{home(), "Reactions=off\n"};
};

} // namespace

TEST_F(PluginLoading, LoadsAPluginAndAsksForTheThirtySevenEntryPointsInLookupOrder) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full)) << m_Log.Dump();
    EXPECT_TRUE(holder.IsPluginLoaded());

    const std::vector<std::string> lookupOrder = {
        "InitializeDll", "DeInitializeDll", "GetAPIVersion", "AreDevicesAttached", "SetPellixMethodFunctionPtr",
        "GetPluginDescription", "InitializePlugin", "ShutdownPlugin", "GetErrors", "ReceivePassThroughMessage",
        "InitializeDevices", "ShutdownDevices", "GetDeviceState", "GetDeviceConfiguration",
        "GetUniqueOptionsSupported", "PrepareToChangeOptions", "EnableOptions", "StartFeeding", "StopFeeding",
        "ProcessItem", "SuspendItem", "SetEndorseText", "EjectItems", "ExceptionProcessed", "ExceptionProcessing",
        "ItemCreated", "ItemCompleted", "PluginHandlesImageFileSets", "SetImageFileSetDirectory",
        "SetImageFileSetHeaderText", "SetImageFileSetName", "SetImageFileSetItemText", "ClearTrack",
        "StartOEMCleaningMode", "CancelOEMCleaningMode", "ValidateCleaningMode", "ReleaseMemory"};
    std::vector<std::string> expected;
    for (const std::string& name : lookupOrder)
        expected.push_back(name + "|1");
    EXPECT_EQ(Record("resolve"), expected);

    // Any earlier plug-in is dropped before the file is opened.
    long unload = m_Log.Find("-> PluginCInterfaceWrapper::UnLoadDllFromPath()");
    long open = m_Log.Find("Calling LoadLibrary(" + Full + ")");
    ASSERT_GE(unload, 0) << m_Log.Dump();
    EXPECT_GT(open, unload);
    EXPECT_EQ(m_Log.Find("LoadLibrary() returned true"), open + 1) << m_Log.Dump();
    EXPECT_TRUE(m_Log.Has("<- PluginCInterfaceWrapper::LoadDllFromPath(" + Full + ") returned true"));
}

TEST_F(PluginLoading, EveryEntryPointPassesItsArgumentsAndAnswerThrough) {
    m_Scenario.Write("Reactions=off\n[Answers]\nGetDeviceState=6\nAreDevicesAttached=0\n");
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    std::string endorsement = "LINE 1";
    std::string text;
    bool handled = false;
    struct Case {
        std::function<long long()> call;
        std::string recorded;
        long long result;
        std::string entryLine;
    };
    const Case cases[] = {
        {[&] { return (long long)holder.InitializeDll(); }, "InitializeDll|1", 1,
         "-> PluginCInterfaceWrapper::InitializeDll()"},
        {[&] { return (long long)holder.InitializePlugin("<InitializePlugin/>"); }, "InitializePlugin|<InitializePlugin/>",
         1, "-> PluginCInterfaceWrapper::InitializePlugin(...)"},
        {[&] { return (long long)holder.AreDevicesAttached(); }, "AreDevicesAttached", 0,
         "<- PluginCInterfaceWrapper::AreDevicesAttached() returned DeviceStatusDetached"},
        {[&] { return (long long)holder.InitializeDevices(); }, "InitializeDevices", 1,
         "-> PluginCInterfaceWrapper::InitializeDevices()"},
        {[&] { return (long long)holder.GetDeviceState("D1"); }, "GetDeviceState|D1", 6,
         "<- PluginCInterfaceWrapper::GetDeviceState() returned DeviceState_Idle"},
        {[&] { return (long long)holder.GetDeviceConfiguration("D1", text); }, "GetDeviceConfiguration|D1", 1,
         "-> PluginCInterfaceWrapper::GetDeviceConfiguration(D1, ...)"},
        {[&] { return (long long)holder.PrepareToChangeOptions("D1"); }, "PrepareToChangeOptions|D1", 1,
         "-> PluginCInterfaceWrapper::PrepareToChangeOptions(D1)"},
        {[&] { return (long long)holder.EnableOptions("D1", "<G/>", "<U/>"); }, "EnableOptions|D1|<G/>|<U/>", 1,
         "-> PluginCInterfaceWrapper::EnableOptions(D1)"},
        {[&] { return (long long)holder.StartFeeding("D1", FeedSourceCardMSR, 3); }, "StartFeeding|D1|5|3", 1,
         "-> PluginCInterfaceWrapper::StartFeeding(D1, FeedSourceCardMSR, 3)"},
        {[&] { return (long long)holder.SetEndorseText("D1", TransportRear, endorsement); },
         "SetEndorseText|D1|1|LINE 1", 1, "-> PluginCInterfaceWrapper::SetEndorseText(D1, TransportRear, ...)"},
        {[&] { return (long long)holder.ItemCreated("D1", 7); }, "ItemCreated|D1|7", 1,
         "-> PluginCInterfaceWrapper::ItemCreated(D1, 7)"},
        {[&] { return (long long)holder.ProcessItem("D1", "<ItemProcessInstructions/>"); },
         "ProcessItem|D1|<ItemProcessInstructions/>", 1, "-> PluginCInterfaceWrapper::ProcessItem(D1, ...)"},
        {[&] { return (long long)holder.SuspendItem("D1", 7); }, "SuspendItem|D1|7", 1,
         "-> PluginCInterfaceWrapper::SuspendItem(D1, 7)"},
        {[&] { return (long long)holder.ItemCompleted("D1", 7); }, "ItemCompleted|D1|7", 1,
         "-> PluginCInterfaceWrapper::ItemCompleted(D1, 7)"},
        {[&] { return (long long)holder.StopFeeding("D1"); }, "StopFeeding|D1", 1,
         "-> PluginCInterfaceWrapper::StopFeeding(D1)"},
        {[&] { return (long long)holder.EjectItems("D1"); }, "EjectItems|D1", 1,
         "-> PluginCInterfaceWrapper::EjectItems(D1)"},
        {[&] { return (long long)holder.ExceptionProcessing("D1", handled, text); }, "ExceptionProcessing|D1", 1,
         "-> PluginCInterfaceWrapper::ExceptionProcessing(D1, false, ...)"},
        {[&] { return (long long)holder.ExceptionProcessed("D1"); }, "ExceptionProcessed|D1", 1,
         "-> PluginCInterfaceWrapper::ExceptionProcessed(D1)"},
        {[&] { holder.ReceivePassThroughMessage("D1", "<PassThrough/>"); return -1LL; },
         "ReceivePassThroughMessage|D1|<PassThrough/>", -1, "-> PluginCInterfaceWrapper::ReceivePassThroughMessage(D1, ...)"},
        {[&] { return (long long)holder.PluginHandlesImageFileSets(); }, "PluginHandlesImageFileSets", 1,
         "-> PluginCInterfaceWrapper::PluginHandlesImageFileSets()"},
        {[&] { return (long long)holder.SetImageFileSetDirectory("/data/sets"); }, "SetImageFileSetDirectory|/data/sets",
         1, "-> PluginCInterfaceWrapper::SetImageFileSetDirectory(/data/sets)"},
        {[&] { return (long long)holder.SetImageFileSetHeaderText("Header"); }, "SetImageFileSetHeaderText|Header", 1,
         "-> PluginCInterfaceWrapper::SetImageFileSetHeaderText(Header)"},
        {[&] { return (long long)holder.SetImageFileSetName(nullptr); }, "SetImageFileSetName|@null", 1,
         "-> PluginCInterfaceWrapper::SetImageFileSetName((null))"},
        {[&] { return (long long)holder.SetImageFileSetItemText("Item"); }, "SetImageFileSetItemText|Item", 1,
         "-> PluginCInterfaceWrapper::SetImageFileSetItemText(Item)"},
        {[&] { return (long long)holder.ClearTrack("D1"); }, "ClearTrack|D1", 1,
         "-> PluginCInterfaceWrapper::ClearTrack(D1)"},
        {[&] { return (long long)holder.ValidateCleaningMode(); }, "ValidateCleaningMode", 1,
         "-> PluginCInterfaceWrapper::ValidateCleaningMode()"},
        {[&] { return (long long)holder.StartOEMCleaningMode("D1"); }, "StartOEMCleaningMode|D1", 1,
         "-> PluginCInterfaceWrapper::StartOEMCleaningMode(D1)"},
        {[&] { return (long long)holder.CancelOEMCleaningMode("D1"); }, "CancelOEMCleaningMode|D1", 1,
         "-> PluginCInterfaceWrapper::CancelOEMCleaningMode(D1)"},
        {[&] { return (long long)holder.ShutdownDevices(); }, "ShutdownDevices", 1,
         "-> PluginCInterfaceWrapper::ShutdownDevices()"},
        {[&] { return (long long)holder.ShutdownPlugin(); }, "ShutdownPlugin", 1,
         "-> PluginCInterfaceWrapper::ShutdownPlugin()"},
        {[&] { return (long long)holder.DeInitializeDll(); }, "DeInitializeDll", 1,
         "-> PluginCInterfaceWrapper::DeInitializeDll()"},
    };
    for (const Case& row : cases) {
        m_Log.Clear();
        EXPECT_EQ(row.call(), row.result) << row.recorded;
        EXPECT_EQ(LastCall(), row.recorded);
        EXPECT_TRUE(m_Log.Has(row.entryLine)) << row.entryLine << "\n" << m_Log.Dump();
    }
}

TEST_F(PluginLoading, APartialPluginLoadsAndItsMissingEntryPointsGiveFailureValues) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Partial));
    EXPECT_TRUE(holder.InitializeDll());

    std::string text = "old";
    bool handled = true;
    struct Case {
        const char* entryPoint;
        std::function<long long()> call;
        long long failure;
    };
    const Case cases[] = {
        {"GetAPIVersion", [&] { return (long long)holder.GetAPIVersion().size(); }, 0},
        {"AreDevicesAttached", [&] { return (long long)holder.AreDevicesAttached(); }, -1},
        {"GetDeviceState", [&] { return (long long)holder.GetDeviceState("D1"); }, 0},
        {"ReceivePassThroughMessage", [&] { holder.ReceivePassThroughMessage("D1", "<P/>"); return 0LL; }, 0},
        {"StopFeeding", [&] { return (long long)holder.StopFeeding("D1"); }, 0},
        {"GetErrors", [&] { return (long long)holder.GetErrors(text); }, 0},
        {"ExceptionProcessing", [&] { return (long long)holder.ExceptionProcessing("D1", handled, text); }, 0},
    };
    for (const Case& row : cases) {
        m_Log.Clear();
        size_t calls = Record("call").size();
        for (int repeat = 0; repeat < 2; ++repeat)
            EXPECT_EQ(row.call(), row.failure) << row.entryPoint;
        EXPECT_EQ(m_Log.Count(std::string(row.entryPoint) + " is NULL"), 2u) << m_Log.Dump();
        EXPECT_EQ(Record("call").size(), calls) << row.entryPoint;
    }
    // Out-parameters are cleared before the missing entry point is found.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(handled);

    // The entry point beside a missing one still works.
    EXPECT_TRUE(holder.StartFeeding("D1", FeedSourceMainHopper, 1));
    EXPECT_EQ(LastCall(), "StartFeeding|D1|0|1");

    // Without SetPellixMethodFunctionPtr the target is set but no callback is handed over.
    RecordingTarget target;
    holder.SetupPellixCInterface(&target);
    EXPECT_TRUE(m_Log.Has("returning driver = " + RecordAddress(static_cast<PellixInterface*>(&target)) +
                          " address loaded false"))
        << m_Log.Dump();
    EXPECT_TRUE(Record("call", "SetPellixMethodFunctionPtr").empty());
    GetPellixFunction("DeviceIsIdle");
    reinterpret_cast<QDR::PluginCInterface::HostCallback::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"))("D1");
    EXPECT_EQ(target.Calls(), std::vector<std::string>{"DeviceIsIdle(D1)"});
}

TEST_F(PluginLoading, ALibraryWithoutGetPluginFunctionIsRefusedAndClosedAgain) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    EXPECT_FALSE(holder.LoadDllFromPath(NoResolver));
    EXPECT_FALSE(holder.IsPluginLoaded());
    EXPECT_TRUE(m_Log.Has("LoadLibrary() returned true")) << m_Log.Dump();
    EXPECT_EQ(m_Log.Count("Unable to find plug-in C interface."), 1u) << m_Log.Dump();
    EXPECT_TRUE(m_Log.Has("<- PluginCInterfaceWrapper::LoadDllFromPath(" + NoResolver + ") returned false"));
    // The library was really unloaded, and its resolver of another spelling was never asked.
    EXPECT_EQ(LoadsAndUnloads(), (std::vector<std::string>{"+ScriptedNoResolver", "-ScriptedNoResolver"}));
    EXPECT_TRUE(Record("resolve").empty());
}

TEST_F(PluginLoading, AFileThatCannotBeLoadedLogsTheLoadersReason) {
    const std::filesystem::path folder = home() / "plugins";
    std::filesystem::create_directories(folder / "Folder.plugin");
    WriteFile(folder / "Text.plugin", "this is no shared object\n");
    WriteFile(folder / "Empty.plugin", "");
    const std::string paths[] = {(folder / "Text.plugin").string(), (folder / "Empty.plugin").string(),
                                 (folder / "Missing.plugin").string(), (folder / "Folder.plugin").string()};
    for (const std::string& path : paths) {
        // The loader's own text for this file, as a caller of the loader sees it.
        ASSERT_EQ(dlopen(path.c_str(), RTLD_LAZY), nullptr);
        std::string reason = dlerror();

        PluginCInterfaceWrapper holder(m_Log.Logger());
        ASSERT_TRUE(holder.LoadDllFromPath(Full));
        m_Log.Clear();
        EXPECT_FALSE(holder.LoadDllFromPath(path)) << path;
        EXPECT_FALSE(holder.IsPluginLoaded());
        long first = m_Log.Find("Calling LoadLibrary(" + path + ")");
        ASSERT_GE(first, 0) << m_Log.Dump();
        EXPECT_EQ(m_Log.Find("LoadLibrary() returned false"), first + 1) << m_Log.Dump();
        EXPECT_EQ(m_Log.Find("Error: " + reason), first + 2) << m_Log.Dump();
        EXPECT_EQ(m_Log.Count("Error: " + reason), 1u);
    }
}

TEST_F(PluginLoading, EveryLoadRunsBetweenBothDirectorySettersOnTheBundlesFolderAndChangesNoFolder) {
    // A bundle laid out in a folder of its own, as installed.
    const std::filesystem::path folder = home() / "Scanner_Plug-ins" / "Scripted";
    std::filesystem::create_directories(folder);
    const std::filesystem::path bundle = folder / "Scripted.plugin";
    std::filesystem::copy_file(Full, bundle);
    const std::filesystem::path before = std::filesystem::current_path();

    struct Case {
        std::string path;
        bool loads;
    };
    const Case cases[] = {
        {bundle.string(), true},
        {NoResolver, false},
        {(folder / "Missing.plugin").string(), false},
    };
    for (const Case& row : cases) {
        PluginCInterfaceWrapper holder(m_Log.Logger());
        ASSERT_TRUE(holder.LoadDllFromPath(Full));
        m_Log.Clear();
        EXPECT_EQ(holder.LoadDllFromPath(row.path), row.loads) << row.path;
        EXPECT_EQ(std::filesystem::current_path(), before) << row.path;

        const std::string parent = std::filesystem::path(row.path).parent_path().string();
        const std::string current = "QDR::PellixDll::CurrentDirectorySetter::";
        const std::string dll = "QDR::PellixDll::DllDirectorySetter::";
        // After the earlier plug-in is gone; around the whole load; destroyed in reverse order.
        const std::vector<std::string> order = {
            "<- PluginCInterfaceWrapper::UnLoadDllFromPath() returned true",
            "-> " + current + "CurrentDirectorySetter(" + parent + ")",
            "<- " + current + "CurrentDirectorySetter(" + parent + ")",
            "-> " + dll + "DllDirectorySetter(" + parent + ")",
            "<- " + dll + "DllDirectorySetter(" + parent + ")",
            "Calling LoadLibrary(" + row.path + ")",
            "-> " + dll + "~DllDirectorySetter()",
            "<- " + dll + "~DllDirectorySetter()",
            "-> " + current + "~CurrentDirectorySetter()",
            "<- " + current + "~CurrentDirectorySetter()",
            "<- PluginCInterfaceWrapper::LoadDllFromPath(" + row.path + ") returned " + (row.loads ? "true" : "false"),
        };
        long at = -1;
        for (const std::string& line : order) {
            const long next = m_Log.Find(line, static_cast<size_t>(at + 1));
            ASSERT_GT(next, at) << line << "\n" << m_Log.Dump();
            EXPECT_EQ(m_Log.Count(line), 1u) << line;
            at = next;
        }
        // The setters go only after the load's own last line.
        const std::string lastOfLoad = row.path == NoResolver ? "Unable to find plug-in C interface."
                                       : row.loads            ? "LoadLibrary() returned true"
                                                              : "LoadLibrary() returned false";
        const long last = m_Log.Find(lastOfLoad);
        ASSERT_GE(last, 0) << lastOfLoad;
        EXPECT_LT(last, m_Log.Find("-> " + dll + "~DllDirectorySetter()"));
    }
}

TEST_F(PluginLoading, AHolderOfItsOwnLogsIntoTheRingItsPellixIniNamesFromItsConstructionOn) {
    const std::string ring = UniqueName("PxHolderOwn");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + ring + "\nNumberOfRecords=500\nLengthOfRecord=300\n");
    {
        PluginCInterfaceWrapper holder;
        ASSERT_TRUE(holder.LoadDllFromPath(Full));
        RingReader reader(ring);
        ASSERT_TRUE(reader.IsOpen());
        for (const std::string& line : {std::string("-> PluginCInterfaceWrapper::PluginCInterfaceWrapper()"),
                                        std::string("<- PluginCInterfaceWrapper::PluginCInterfaceWrapper()"),
                                        "Calling LoadLibrary(" + Full + ")",
                                        "<- PluginCInterfaceWrapper::LoadDllFromPath(" + Full + ") returned true"})
            EXPECT_TRUE(reader.HasLine(line)) << line << "\n" << reader.Text();
        // The registration is the callback table's line, not the holder's.
        EXPECT_FALSE(reader.HasLine("SetCPluginInterfaceWrapper("));
        EXPECT_TRUE(m_Log.Has("-> SetCPluginInterfaceWrapper(" + RecordAddress(&holder) + ")")) << m_Log.Dump();
        EXPECT_FALSE(m_Log.Has("Calling LoadLibrary(" + Full + ")"));
    }
    RemoveRingSegments(ring);
}

TEST_F(PluginLoading, LoadingAnotherPluginClosesTheFirstBeforeOpeningIt) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    ASSERT_TRUE(holder.LoadDllFromPath(NoRelease));
    EXPECT_EQ(LoadsAndUnloads(), (std::vector<std::string>{"+ScriptedFull", "-ScriptedFull", "+ScriptedNoRelease"}));
    EXPECT_TRUE(holder.InitializeDll());
    EXPECT_EQ(Record("call").back(), "InitializeDll|1");

    // A load that fails leaves no plug-in at all.
    EXPECT_FALSE(holder.LoadDllFromPath((home() / "Missing.plugin").string()));
    EXPECT_FALSE(holder.IsPluginLoaded());
    EXPECT_EQ(LoadsAndUnloads().back(), "-ScriptedNoRelease");
    EXPECT_FALSE(holder.InitializeDll());
}

TEST_F(PluginLoading, ReloadingAPluginStartsItFresh) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    EXPECT_TRUE(holder.InitializeDll());
    EXPECT_TRUE(holder.InitializeDll());
    EXPECT_EQ(LastCall(), "InitializeDll|2");

    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    EXPECT_EQ(LoadsAndUnloads(), (std::vector<std::string>{"+ScriptedFull", "-ScriptedFull", "+ScriptedFull"}));
    EXPECT_TRUE(holder.InitializeDll());
    EXPECT_EQ(LastCall(), "InitializeDll|1");

    EXPECT_TRUE(holder.UnLoadDllFromPath());
    EXPECT_FALSE(holder.IsPluginLoaded());
    EXPECT_EQ(LoadsAndUnloads().back(), "-ScriptedFull");
    EXPECT_TRUE(holder.UnLoadDllFromPath());
}

// The unloading thread closes the holder's entries: the close waits for a call of another thread
// still inside the plug-in; another thread's call after it is refused as by an unloaded plug-in
// and never reaches the plug-in, while the closing thread's own calls (the plug-in's shut-down)
// go on. Once the library is gone every thread finds no plug-in, and the next load lets all in.
TEST_F(PluginLoading, ClosingTheEntriesWaitsForACallInsideAndRefusesOtherThreads) {
    m_Scenario.Write("Reactions=off\n[On CancelOEMCleaningMode]\nThread=inline\nStep=Record|Inside\n"
                     "Step=Sleep|300\nStep=Record|Returns\n");
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    std::thread caller([&] { EXPECT_TRUE(holder.CancelOEMCleaningMode("D1")); });
    ASSERT_TRUE(m_Scenario.WaitForLine("note", "Inside"));
    EXPECT_TRUE(holder.CloseEntries());
    EXPECT_EQ(Record("note", "Returns").size(), 1u) << "the close returned while the call was inside";
    caller.join();

    // Answers on another thread: whether ValidateCleaningMode answered true.
    auto validatedElsewhere = [&] {
        bool validated = true;
        std::thread other([&] { validated = holder.ValidateCleaningMode(); });
        other.join();
        return validated;
    };
    m_Log.Clear();
    EXPECT_FALSE(validatedElsewhere());
    EXPECT_TRUE(Record("call", "ValidateCleaningMode").empty());
    EXPECT_EQ(m_Log.Count("ERROR: PluginCInterfaceWrapper::CheckIfPluginIsLoaded Plugin is not Loaded"), 1u);
    EXPECT_TRUE(holder.ShutdownPlugin());
    EXPECT_EQ(Record("call", "ShutdownPlugin").size(), 1u);

    EXPECT_TRUE(holder.UnLoadDllFromPath());
    m_Log.Clear();
    EXPECT_FALSE(validatedElsewhere());
    EXPECT_EQ(m_Log.Count("<- PluginCInterfaceWrapper::IsPluginLoaded() returned false"), 1u) << m_Log.Dump();

    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    EXPECT_TRUE(validatedElsewhere());
    EXPECT_EQ(Record("call", "ValidateCleaningMode").size(), 1u);
    EXPECT_TRUE(holder.UnLoadDllFromPath());
}

TEST_F(PluginLoading, WithoutAPluginEveryMethodGivesItsFailureValueAndLeavesOutputsAlone) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    std::string text = "old";
    bool handled = true;
    std::string endorsement = "E";
    const std::vector<std::function<long long()>> calls = {
        [&] { return (long long)holder.InitializeDll(); },
        [&] { return (long long)holder.DeInitializeDll(); },
        [&] { return (long long)holder.GetAPIVersion().size(); },
        [&] { return (long long)holder.GetPluginDescription(text); },
        [&] { return (long long)holder.InitializePlugin("<I/>"); },
        [&] { return (long long)holder.ShutdownPlugin(); },
        [&] { return (long long)holder.GetErrors(text); },
        [&] { holder.ReceivePassThroughMessage("D1", "<P/>"); return 0LL; },
        [&] { return (long long)holder.AreDevicesAttached() + 1; },
        [&] { return (long long)holder.InitializeDevices(); },
        [&] { return (long long)holder.ShutdownDevices(); },
        [&] { return (long long)holder.GetDeviceState("D1"); },
        [&] { return (long long)holder.GetDeviceConfiguration("D1", text); },
        [&] { return (long long)holder.GetUniqueOptionsSupported("D1", text); },
        [&] { return (long long)holder.PrepareToChangeOptions("D1"); },
        [&] { return (long long)holder.EnableOptions("D1", "<G/>", "<U/>"); },
        [&] { return (long long)holder.StartFeeding("D1", FeedSourceMainHopper, 0); },
        [&] { return (long long)holder.StopFeeding("D1"); },
        [&] { return (long long)holder.ProcessItem("D1", "<I/>"); },
        [&] { return (long long)holder.SuspendItem("D1", 1); },
        [&] { return (long long)holder.SetEndorseText("D1", TransportFront, endorsement); },
        [&] { return (long long)holder.EjectItems("D1"); },
        [&] { return (long long)holder.ExceptionProcessed("D1"); },
        [&] { return (long long)holder.ExceptionProcessing("D1", handled, text); },
        [&] { return (long long)holder.ItemCreated("D1", 1); },
        [&] { return (long long)holder.ItemCompleted("D1", 1); },
        [&] { return (long long)holder.PluginHandlesImageFileSets(); },
        [&] { return (long long)holder.SetImageFileSetDirectory("/d"); },
        [&] { return (long long)holder.SetImageFileSetHeaderText("h"); },
        [&] { return (long long)holder.SetImageFileSetName("n"); },
        [&] { return (long long)holder.SetImageFileSetItemText("t"); },
        [&] { return (long long)holder.ClearTrack("D1"); },
        [&] { return (long long)holder.StartOEMCleaningMode("D1"); },
        [&] { return (long long)holder.CancelOEMCleaningMode("D1"); },
        [&] { return (long long)holder.ValidateCleaningMode(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        m_Log.Clear();
        EXPECT_EQ(calls[i](), 0) << "method " << i;
        EXPECT_EQ(m_Log.Count("<- PluginCInterfaceWrapper::IsPluginLoaded() returned false"), 1u) << i;
        EXPECT_EQ(m_Log.Count("ERROR: PluginCInterfaceWrapper::CheckIfPluginIsLoaded Plugin is not Loaded"), 1u)
            << "method " << i << "\n"
            << m_Log.Dump();
    }
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(handled);
    EXPECT_TRUE(holder.UnLoadDllFromPath());
}

// What a plug-in throws must not unwind into the host: its caller (the driver's message thread
// in the middle of a load) would be left half-way, waiting for an answer that never comes.
TEST_F(PluginLoading, AnEntryPointThatThrowsGivesItsFailureValueAndItsTextIsStillGivenBack) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Throwing)) << m_Log.Dump();
    // The resolver that throws for one name leaves that entry point out, and the others are bound.
    EXPECT_EQ(m_Log.Count("ERROR: GetPluginFunction threw for CancelOEMCleaningMode: GetPluginFunction failed"), 1u)
        << m_Log.Dump();
    EXPECT_FALSE(holder.CancelOEMCleaningMode("D1"));
    EXPECT_TRUE(m_Log.Has("CancelOEMCleaningMode is NULL"));
    void* bundle = dlopen(Throwing.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(bundle, nullptr);
    auto releases = reinterpret_cast<int (*)()>(dlsym(bundle, "ThrowingPluginReleases"));
    ASSERT_NE(releases, nullptr);

    std::string text = "old";
    bool handled = true;
    std::string endorsement = "E";
    struct Case {
        const char* entryPoint;
        std::function<long long()> call;
        long long failure;
        bool handsOutText;
    };
    const Case cases[] = {
        {"InitializeDll", [&] { return (long long)holder.InitializeDll(); }, 0, false},
        {"DeInitializeDll", [&] { return (long long)holder.DeInitializeDll(); }, 0, false},
        {"GetAPIVersion", [&] { return (long long)holder.GetAPIVersion().size(); }, 0, true},
        {"GetPluginDescription", [&] { return (long long)holder.GetPluginDescription(text); }, 0, true},
        {"InitializePlugin", [&] { return (long long)holder.InitializePlugin("<I/>"); }, 0, false},
        {"ShutdownPlugin", [&] { return (long long)holder.ShutdownPlugin(); }, 0, false},
        {"GetErrors", [&] { return (long long)holder.GetErrors(text); }, 0, true},
        {"ReceivePassThroughMessage", [&] { holder.ReceivePassThroughMessage("D1", "<P/>"); return 0LL; }, 0, false},
        {"AreDevicesAttached", [&] { return (long long)holder.AreDevicesAttached(); }, -1, false},
        {"InitializeDevices", [&] { return (long long)holder.InitializeDevices(); }, 0, false},
        {"ShutdownDevices", [&] { return (long long)holder.ShutdownDevices(); }, 0, false},
        {"GetDeviceState", [&] { return (long long)holder.GetDeviceState("D1"); }, 0, false},
        {"GetDeviceConfiguration", [&] { return (long long)holder.GetDeviceConfiguration("D1", text); }, 0, true},
        {"GetUniqueOptionsSupported", [&] { return (long long)holder.GetUniqueOptionsSupported("D1", text); }, 0,
         true},
        {"PrepareToChangeOptions", [&] { return (long long)holder.PrepareToChangeOptions("D1"); }, 0, false},
        {"EnableOptions", [&] { return (long long)holder.EnableOptions("D1", "<G/>", "<U/>"); }, 0, false},
        {"StartFeeding", [&] { return (long long)holder.StartFeeding("D1", FeedSourceMainHopper, 0); }, 0, false},
        {"StopFeeding", [&] { return (long long)holder.StopFeeding("D1"); }, 0, false},
        {"ProcessItem", [&] { return (long long)holder.ProcessItem("D1", "<I/>"); }, 0, false},
        {"SuspendItem", [&] { return (long long)holder.SuspendItem("D1", 1); }, 0, false},
        {"SetEndorseText", [&] { return (long long)holder.SetEndorseText("D1", TransportFront, endorsement); }, 0,
         false},
        {"EjectItems", [&] { return (long long)holder.EjectItems("D1"); }, 0, false},
        {"ExceptionProcessed", [&] { return (long long)holder.ExceptionProcessed("D1"); }, 0, false},
        {"ExceptionProcessing", [&] { return (long long)holder.ExceptionProcessing("D1", handled, text); }, 0, true},
        {"ItemCreated", [&] { return (long long)holder.ItemCreated("D1", 1); }, 0, false},
        {"ItemCompleted", [&] { return (long long)holder.ItemCompleted("D1", 1); }, 0, false},
        {"PluginHandlesImageFileSets", [&] { return (long long)holder.PluginHandlesImageFileSets(); }, 0, false},
        {"SetImageFileSetDirectory", [&] { return (long long)holder.SetImageFileSetDirectory("/d"); }, 0, false},
        {"SetImageFileSetHeaderText", [&] { return (long long)holder.SetImageFileSetHeaderText("h"); }, 0, false},
        {"SetImageFileSetName", [&] { return (long long)holder.SetImageFileSetName("n"); }, 0, false},
        {"SetImageFileSetItemText", [&] { return (long long)holder.SetImageFileSetItemText("t"); }, 0, false},
        {"ClearTrack", [&] { return (long long)holder.ClearTrack("D1"); }, 0, false},
        {"StartOEMCleaningMode", [&] { return (long long)holder.StartOEMCleaningMode("D1"); }, 0, false},
        {"ValidateCleaningMode", [&] { return (long long)holder.ValidateCleaningMode(); }, 0, false},
    };
    for (const Case& row : cases) {
        m_Log.Clear();
        text = "old";
        const int releasedBefore = releases();
        EXPECT_EQ(row.call(), row.failure) << row.entryPoint;
        // InitializeDll throws a value that is no std::exception.
        const std::string thrown = std::string("ERROR: ") + row.entryPoint +
                                   (std::string(row.entryPoint) == "InitializeDll"
                                        ? std::string(" threw.")
                                        : std::string(" threw: ") + row.entryPoint + " failed");
        EXPECT_EQ(m_Log.Count(thrown), 1u) << row.entryPoint << "\n" << m_Log.Dump();
        // The text handed out before the throw goes back once, whatever ReleaseMemory then does.
        EXPECT_EQ(releases() - releasedBefore, row.handsOutText ? 1 : 0) << row.entryPoint;
        EXPECT_EQ(m_Log.Count("ERROR: ReleaseMemory threw: ReleaseMemory failed"), row.handsOutText ? 1u : 0u)
            << row.entryPoint;
        if (row.handsOutText && std::string(row.entryPoint) != "GetAPIVersion") {
            EXPECT_EQ(text, "") << row.entryPoint;
        }
    }
    // The flag the plug-in wrote before it threw is not taken.
    EXPECT_FALSE(handled);

    // Each callback is offered although the hand-over before it threw.
    m_Log.Clear();
    RecordingTarget target;
    holder.SetupPellixCInterface(&target);
    EXPECT_EQ(m_Log.Count("ERROR: SetPellixMethodFunctionPtr threw: SetPellixMethodFunctionPtr failed"),
              QDR::PluginCInterface::HostCallbackCount)
        << m_Log.Dump();

    dlclose(bundle);
    EXPECT_TRUE(holder.UnLoadDllFromPath());
    EXPECT_FALSE(holder.IsPluginLoaded());
}

TEST_F(PluginLoading, FlagsCountAsTrueWhenNonZeroExceptForTheTextEntryPoints) {
    PluginCInterfaceWrapper holder(m_Log.Logger());
    std::string text;
    bool handled = false;
    struct Case {
        const char* entryPoint;
        std::function<bool()> call;
        bool onlyOneIsTrue;
    };
    const Case cases[] = {
        {"InitializePlugin", [&] { return holder.InitializePlugin("<I/>"); }, false},
        {"ShutdownPlugin", [&] { return holder.ShutdownPlugin(); }, false},
        {"PrepareToChangeOptions", [&] { return holder.PrepareToChangeOptions("D1"); }, false},
        {"PluginHandlesImageFileSets", [&] { return holder.PluginHandlesImageFileSets(); }, false},
        {"ValidateCleaningMode", [&] { return holder.ValidateCleaningMode(); }, false},
        {"GetPluginDescription", [&] { return holder.GetPluginDescription(text); }, true},
        {"GetErrors", [&] { return holder.GetErrors(text); }, true},
        {"GetDeviceConfiguration", [&] { return holder.GetDeviceConfiguration("D1", text); }, true},
        {"GetUniqueOptionsSupported", [&] { return holder.GetUniqueOptionsSupported("D1", text); }, true},
        {"ExceptionProcessing", [&] { return holder.ExceptionProcessing("D1", handled, text); }, true},
    };
    for (int answer : {0, 1, 2}) {
        std::string answers = "Reactions=off\n[Answers]\nExceptionProcessingHandled=" + std::to_string(answer) + "\n";
        for (const Case& row : cases)
            answers += std::string(row.entryPoint) + "=" + std::to_string(answer) + "\n";
        m_Scenario.Write(answers + "[Texts]\nGetPluginDescription=<Description/>\n");
        ASSERT_TRUE(holder.LoadDllFromPath(Full));
        for (const Case& row : cases) {
            bool expected = row.onlyOneIsTrue ? answer == 1 : answer != 0;
            EXPECT_EQ(row.call(), expected) << row.entryPoint << " answering " << answer;
        }
        EXPECT_EQ(handled, answer == 1);
        // The description is taken whatever the flag said.
        EXPECT_TRUE(holder.GetPluginDescription(text) || answer != 1);
        EXPECT_EQ(text, "<Description/>");
    }
}

TEST_F(PluginLoading, TextsThePluginHandsOutAreCopiedAndGivenBackExactlyOnce) {
    m_Scenario.Write("Reactions=off\n[Texts]\nGetAPIVersion=1.7-2.4.3\nGetPluginDescription=<Description>Scripted</Description>\n"
                     "GetErrors=@null\nGetDeviceConfiguration=<DeviceConfiguration/>\n"
                     "GetUniqueOptionsSupported=\nExceptionProcessing=<Exception/>\n");
    {
        PluginCInterfaceWrapper holder(m_Log.Logger());
        ASSERT_TRUE(holder.LoadDllFromPath(Full));
        std::string text;
        bool handled = false;
        EXPECT_EQ(holder.GetAPIVersion(), "1.7-2.4.3");
        EXPECT_TRUE(holder.GetPluginDescription(text));
        EXPECT_EQ(text, "<Description>Scripted</Description>");
        text = "old";
        EXPECT_TRUE(holder.GetErrors(text));
        EXPECT_EQ(text, "");
        EXPECT_TRUE(holder.GetDeviceConfiguration("D1", text));
        EXPECT_EQ(text, "<DeviceConfiguration/>");
        EXPECT_TRUE(holder.GetUniqueOptionsSupported("D1", text));
        EXPECT_EQ(text, "");
        EXPECT_TRUE(holder.ExceptionProcessing("D1", handled, text));
        EXPECT_EQ(text, "<Exception/>");
    }
    std::vector<ScriptedLine> handedOut = m_Scenario.Lines("out");
    std::vector<ScriptedLine> released = m_Scenario.Lines("release");
    ASSERT_EQ(handedOut.size(), 5u);
    std::multiset<std::string> expected, actual;
    for (const ScriptedLine& line : handedOut)
        expected.insert(line.fields[1] + "|" + line.fields[2]);
    for (const ScriptedLine& line : released)
        actual.insert(line.Text());
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(Record("unload"), std::vector<std::string>{"unreleased=0"});
}

TEST_F(PluginLoading, APluginWithoutReleaseMemoryKeepsItsTextsAndIsReportedOncePerLoad) {
    m_Scenario.Write("Reactions=off\n[Texts]\nGetErrors=E\n");
    PluginCInterfaceWrapper holder(m_Log.Logger());
    for (int load = 1; load <= 2; ++load) {
        ASSERT_TRUE(holder.LoadDllFromPath(NoRelease));
        std::string text;
        EXPECT_EQ(holder.GetAPIVersion(), "1.7-2.4.3");
        EXPECT_TRUE(holder.GetErrors(text));
        EXPECT_EQ(text, "E");
        EXPECT_EQ(m_Log.Count("ERROR: ReleaseMemory is NULL"), size_t(load)) << m_Log.Dump();
    }
    holder.UnLoadDllFromPath();
    EXPECT_TRUE(m_Scenario.Lines("release").empty());
    EXPECT_EQ(Record("unload"), (std::vector<std::string>{"unreleased=2", "unreleased=2"}));
}

TEST_F(PluginLoading, HandsThePluginTheThirtySixCallbacksInTheirOrderOnEverySetup) {
    const std::vector<std::string> setupOrder = {
        "UseBatchEndorseMode", "UseCurrentItemEndorseMode", "UseNextItemEndorseMode", "FeedingStopped", "NewItem",
        "NewImage", "EndOfUpstreamData", "ItemSuspended", "ItemFinished", "GetDriverOptionsFileName",
        "GetGenericOptionsFileName", "GetTransportInfoFileName", "NewItemEx", "SetItemReference", "GetItemReference",
        "UsePluginDefinedEndorsementMode", "RequestItemEndorsement", "GetPellixAppID", "OemCleaningModeFinished",
        "PellixCleaningBeginning", "InitializingDevices", "DevicesInitialized", "DeviceConnected",
        "DeviceDisconnected", "ReadyToChangeOptions", "OptionsEnabled", "DeviceIsIdle", "ButtonPushed",
        "StartedExceptionHandling", "EndedExceptionHandling", "PluginInitializationComplete",
        "RequestPluginDisconnect", "SendPassThroughMessage", "GetPellixDeviceState", "SendOEMLoggingMessage",
        "ReleaseMemory"};
    std::vector<std::string> expected;
    std::set<std::string> addresses;
    for (const std::string& name : setupOrder) {
        std::string address = RecordAddress(reinterpret_cast<const void*>(GetPellixFunction(name.c_str())));
        expected.push_back("SetPellixMethodFunctionPtr|" + name + "|" + address);
        addresses.insert(address);
    }
    ASSERT_EQ(addresses.size(), 36u);

    RecordingTarget driver, cleaning;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    holder.SetupPellixCInterface(&driver);
    EXPECT_EQ(Record("call", "SetPellixMethodFunctionPtr"), expected);
    holder.SetupPellixCInterface(&cleaning);
    holder.SetupPellixCInterface(&driver);
    std::vector<std::string> thrice = expected;
    for (int i = 0; i < 2; ++i)
        thrice.insert(thrice.end(), expected.begin(), expected.end());
    EXPECT_EQ(Record("call", "SetPellixMethodFunctionPtr"), thrice);

    // A null target is set but nothing is handed over.
    holder.SetupPellixCInterface(nullptr);
    EXPECT_EQ(Record("call", "SetPellixMethodFunctionPtr").size(), thrice.size());
    EXPECT_TRUE(m_Log.Has("returning driver = 0x0000000000000000 address loaded true")) << m_Log.Dump();
}

TEST_F(PluginLoading, ThePluginsCallbacksFromItsOwnThreadReachTheTarget) {
    m_Scenario.Write("");
    RecordingTarget target;
    target.fileName = (home() / "Pellix" / "DriverOptions.ini").string();
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    ASSERT_TRUE(holder.InitializeDll());
    holder.SetupPellixCInterface(&target);

    ASSERT_TRUE(holder.InitializePlugin("<InitializePlugin/>"));
    ASSERT_TRUE(target.WaitForCall("PluginInitializationComplete")) << m_Log.Dump();
    EXPECT_EQ(target.Calls(), (std::vector<std::string>{"GetDriverOptionsFileName()", "GetGenericOptionsFileName()",
                                                        "GetTransportInfoFileName()",
                                                        "PluginInitializationComplete(false)"}));
    // The host's texts reached the plug-in, which gave each back to the host.
    std::vector<ScriptedLine> queries = m_Scenario.Lines("host", "GetDriverOptionsFileName");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].Text(), "GetDriverOptionsFileName||=1|" + target.fileName);
    size_t releases = 0;
    for (const std::string& line : m_Log.Texts())
        releases += line.rfind("<- QDR::PellixInterface::ReleaseMemory(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(releases, 3u);

    // The option cycle of the built-in scenario.
    target.ClearCalls();
    ASSERT_TRUE(holder.InitializeDevices());
    ASSERT_TRUE(target.WaitForCall("DevicesInitialized"));
    ASSERT_TRUE(holder.PrepareToChangeOptions("SCRIPTED0"));
    ASSERT_TRUE(target.WaitForCall("ReadyToChangeOptions"));
    ASSERT_TRUE(holder.EnableOptions("SCRIPTED0", "<GenericOptions/>", "<UniqueOptions/>"));
    ASSERT_TRUE(target.WaitForCall("DeviceIsIdle"));
    EXPECT_EQ(target.Calls(),
              (std::vector<std::string>{"InitializingDevices()", "DeviceConnected(SCRIPTED0)", "DevicesInitialized()",
                                        "ReadyToChangeOptions(SCRIPTED0)", "OptionsEnabled(SCRIPTED0)",
                                        "DeviceIsIdle(SCRIPTED0)"}));
    EXPECT_EQ(holder.GetDeviceState("SCRIPTED0"), DeviceState_Idle);

    EXPECT_TRUE(holder.ShutdownPlugin());
    EXPECT_TRUE(holder.DeInitializeDll());
    EXPECT_TRUE(holder.UnLoadDllFromPath());
}

TEST_F(PluginLoading, TheScriptedPluginFeedsItemsInStepWithTheHost) {
    m_Scenario.Write("[On InitializePlugin]\n");
    RecordingTarget target;
    PluginCInterfaceWrapper holder(m_Log.Logger());
    ASSERT_TRUE(holder.LoadDllFromPath(Full));
    ASSERT_TRUE(holder.InitializeDll());
    holder.SetupPellixCInterface(&target);

    ASSERT_TRUE(holder.StartFeeding("SCRIPTED0", FeedSourceMainHopper, 2));
    for (int item = 1; item <= 2; ++item) {
        std::string id = std::to_string(item);
        ASSERT_TRUE(target.WaitForCall("NewItem(SCRIPTED0, " + id + ")")) << m_Log.Dump();
        EXPECT_TRUE(holder.ItemCreated("SCRIPTED0", item));
        ASSERT_TRUE(target.WaitForCall("EndOfUpstreamData(SCRIPTED0, <ItemUpstreamData><ItemId>" + id));
        EXPECT_TRUE(holder.ProcessItem("SCRIPTED0", "<ItemProcessInstructions/>"));
        ASSERT_TRUE(target.WaitForCall("ItemFinished(SCRIPTED0, <ItemFinishedData><ItemId>" + id));
    }
    ASSERT_TRUE(target.WaitForCall("DeviceIsIdle(SCRIPTED0)"));
    std::vector<std::string> calls = target.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         "NewImage(SCRIPTED0, 64, sum 2016, <NewImage><ItemId>2</ItemId><Side>0</Side><ColorType>0</ColorType></NewImage>)"),
              1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FeedingStopped(SCRIPTED0, 0, 0)"), 1);
    EXPECT_TRUE(m_Scenario.Lines("timeout").empty());
}
