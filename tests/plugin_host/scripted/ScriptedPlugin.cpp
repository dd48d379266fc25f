// The scripted test plug-in: a plain bundle that serves the plug-in interface from a scenario, so
// that the core's side can be tested on its own. It does not use the plug-in framework.
//
// Variants (compile definitions): SCRIPTED_PLUGIN_NAME names the bundle; SCRIPTED_PLUGIN_OMIT
// lists entry points (blank-separated) that GetPluginFunction does not hand out;
// SCRIPTED_PLUGIN_NO_RESOLVER builds the bundle without GetPluginFunction: it exports the same
// resolver as getPluginFunction, a name the host must not take for it.
//
// Driving it from a test:
// - The scenario is an ini file named by PELLIX_SCRIPTED_PLUGIN_SCENARIO_<Name>, else the file
//   "<bundle path>.scenario" beside the bundle when there is one, else
//   PELLIX_SCRIPTED_PLUGIN_SCENARIO; it is read when the bundle is loaded and laid over the
//   built-in defaults (Scenario.cpp), which attach one device, run the option cycle and feed.
//     [General]   Record (call record path; default PELLIX_SCRIPTED_PLUGIN_RECORD), WaitMs (bound of
//                 every wait, 5000), APIVersion, Description, InitializationErrors, Reactions=off
//                 (no built-in reactions, only the scenario's [On ...] sections)
//     [Devices]   Ids (comma-separated; ${device} is the first), Attached
//     [DeviceConfiguration] Xml (or Xml=@file:<path>)
//     [Answers]   <entry point>=<number>: the flag or number it answers (default 1; GetDeviceState
//                 answers the state set by State steps); ExceptionProcessingHandled=<0|1>;
//                 "<key>.<n>" answers the n-th call of the entry point only
//     [Texts]     <entry point>=<text>: the out text it hands out; "@null" hands out none,
//                 "@file:<path>" a file's contents; "<entry point>.<n>" for the n-th call only
//     [Feed]      Items (count when StartFeeding asks for 0), Micr
//     [On <entry point>]  Step=... lines played when the host calls that entry point, on the
//                 plug-in's own thread (Thread=inline: inside the call). A scenario section
//                 replaces the default one; an empty section turns the reaction off.
//     [On <entry point> <root>]  the reaction to a call one of whose arguments is an XML document
//                 with that root element (e.g. [On ReceivePassThroughMessage PassThroughCall]);
//                 taken before [On <entry point>] when the scenario has it.
// - Steps, fields separated by "|", after ${...} substitution (${device}, ${arg1}.. the call's
//   arguments, ${item}, ${i}, ${stopreason}, ${Section.Key}):
//     <Callback>|<arg>...  calls the host callback of that name ("@null" a null pointer,
//                 "@bytes:<n>" or "@file:<path>" image bytes, "@size" their count); out values
//                 go into the record and host texts go back to the host's ReleaseMemory
//     Wait|<entry point>[|<arg>...]  bounded wait for a call not yet waited for
//     Repeat|<n>[|<n if the first is 0>] ... EndRepeat  loop; ends early after StopFeeding
//                 (then ${stopreason} is 4)
//     State|<n>, Sleep|<ms>, Set|<var>|<value>, Record|<text>
//     Gate|<path>[|<ms>]  holds the step until a file exists at <path> (at most <ms>, 60000), also
//                 through an unload or the process's end: an entry point that does not return
//     OnThread|<section>  plays the steps of [<section>] on a thread of its own and waits for it to
//                 end (a plug-in that hands work to its own thread while the caller waits)
// - The call record: one line per event, "kind|bundle|field|...", with "|" written "\p", "\" as
//   "\\" and line breaks as "\n". Kinds: load, unload (unreleased=<n>), resolve (name, 1 or 0),
//   call (entry point and its arguments; InitializeDll gives the count of its calls since the
//   bundle was loaded), out (entry point, address, text handed out), release (address and text,
//   or "unknown"), host (callback, arguments, "=" result, out values, or "missing"), note,
//   timeout (the step), ended (a script that stopped early), error.

#include "Record.h"
#include "Scenario.h"
#include "ScriptRunner.h"

#include "PluginCInterface/PluginCInterfaceDefs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#ifndef SCRIPTED_PLUGIN_OMIT
#define SCRIPTED_PLUGIN_OMIT ""
#endif

using QDR::PluginCInterface::FunctionRetType;
using scripted::Record;

namespace {

// "<bundle path>.scenario" when that file exists: copies of one bundle laid out under other names
// each read their own scenario.
std::string ScenarioBesideBundle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ScenarioBesideBundle), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = std::string(info.dli_fname) + ".scenario";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

struct Plugin {
    Record record;
    scripted::Scenario scenario;
    scripted::ScriptRunner runner{record, scenario};
    std::vector<std::string> deviceIds;
    std::atomic<int> initializeCount{0};
    std::mutex textsMutex;
    std::map<const void*, std::string> texts; // handed out and not yet released
    std::mutex callsMutex;
    std::map<std::string, int> callCounts; // calls of each entry point since the bundle was loaded

    Plugin() {
        const char* path = std::getenv("PELLIX_SCRIPTED_PLUGIN_SCENARIO_" SCRIPTED_PLUGIN_NAME);
        std::string beside = path == nullptr ? ScenarioBesideBundle() : std::string();
        if (!beside.empty())
            path = beside.c_str();
        if (path == nullptr)
            path = std::getenv("PELLIX_SCRIPTED_PLUGIN_SCENARIO");
        scenario.Load(path != nullptr ? path : "");
        const char* recordPath = std::getenv("PELLIX_SCRIPTED_PLUGIN_RECORD");
        record.SetPath(scenario.Get("General", "Record", recordPath != nullptr ? recordPath : ""));
        std::istringstream ids(scenario.Get("Devices", "Ids"));
        for (std::string id; std::getline(ids, id, ',');)
            deviceIds.push_back(id);
        record.Write("load", {});
    }

    ~Plugin() {
        runner.Stop();
        size_t unreleased = 0;
        {
            std::lock_guard<std::mutex> lock(textsMutex);
            unreleased = texts.size();
            for (auto& [address, text] : texts)
                delete[] static_cast<const char*>(address);
            texts.clear();
        }
        record.Write("unload", {"unreleased=" + std::to_string(unreleased)});
    }
};

Plugin g_Plugin;

std::string Text(const char* text) { return text != nullptr ? text : "@null"; }

// The number of calls of an entry point so far, this one included.
int CallNumber(const std::string& entryPoint) {
    std::lock_guard<std::mutex> lock(g_Plugin.callsMutex);
    auto found = g_Plugin.callCounts.find(entryPoint);
    return found != g_Plugin.callCounts.end() ? found->second : 0;
}

void Called(const char* entryPoint, std::vector<std::string> args) {
    {
        std::lock_guard<std::mutex> lock(g_Plugin.callsMutex);
        ++g_Plugin.callCounts[entryPoint];
    }
    std::vector<std::string> fields{entryPoint};
    fields.insert(fields.end(), args.begin(), args.end());
    g_Plugin.record.Write("call", fields);
    g_Plugin.runner.Seen(entryPoint, args);
}

void Trigger(const char* entryPoint, const std::vector<std::string>& args) {
    scripted::Vars vars{{"name", SCRIPTED_PLUGIN_NAME},
                        {"device", g_Plugin.deviceIds.empty() ? "" : g_Plugin.deviceIds.front()}};
    for (size_t i = 0; i < args.size(); ++i)
        vars["arg" + std::to_string(i + 1)] = args[i];
    // A document argument may have a reaction of its own: [On <entry point> <root element>].
    for (const std::string& arg : args) {
        std::string root = scripted::RootElement(arg);
        if (root.empty())
            continue;
        std::string keyed = std::string(entryPoint) + " " + root;
        if (g_Plugin.scenario.HasReaction(keyed)) {
            g_Plugin.runner.Trigger(keyed, std::move(vars));
            return;
        }
    }
    g_Plugin.runner.Trigger(entryPoint, std::move(vars));
}

// The scenario's answer for the n-th call of the entry point ("<key>.<n>"), else its plain answer.
long Answer(const char* key, long fallback, const char* entryPoint = nullptr) {
    std::string numbered = std::string(key) + "." + std::to_string(CallNumber(entryPoint ? entryPoint : key));
    if (g_Plugin.scenario.Has("Answers", numbered))
        return g_Plugin.scenario.GetInt("Answers", numbered, fallback);
    return g_Plugin.scenario.GetInt("Answers", key, fallback);
}

// An ordinary entry point: recorded, its reaction played, its flag answered.
uint8_t Flag(const char* entryPoint, const std::vector<std::string>& args) {
    Called(entryPoint, args);
    Trigger(entryPoint, args);
    return static_cast<uint8_t>(Answer(entryPoint, 1));
}

// Hands out the entry point's text (the scenario's [Texts] value, else `fallback`) as an array
// that only ReleaseMemory frees.
void HandOut(const char* entryPoint, char** out, const std::string& fallback) {
    if (out == nullptr) {
        g_Plugin.record.Write("error", {entryPoint, "null out text"});
        return;
    }
    std::string numbered = std::string(entryPoint) + "." + std::to_string(CallNumber(entryPoint));
    std::string value = g_Plugin.scenario.Has("Texts", numbered)   ? g_Plugin.scenario.Get("Texts", numbered)
                        : g_Plugin.scenario.Has("Texts", entryPoint) ? g_Plugin.scenario.Get("Texts", entryPoint)
                                                                     : fallback;
    if (value == "@null")
        return;
    std::string text = scripted::ResolveText(value);
    char* copy = new char[text.size() + 1]();
    std::memcpy(copy, text.data(), text.size());
    {
        std::lock_guard<std::mutex> lock(g_Plugin.textsMutex);
        g_Plugin.texts[copy] = text;
    }
    g_Plugin.record.Write("out", {entryPoint, Record::Address(copy), text});
    *out = copy;
}

void Failed(const char* entryPoint) noexcept {
    try {
        g_Plugin.record.Write("error", {entryPoint, "exception"});
    } catch (...) {
    }
}

} // namespace

namespace entry {

uint8_t InitializeDll() {
    try {
        int count = ++g_Plugin.initializeCount;
        Called("InitializeDll", {std::to_string(count)});
        Trigger("InitializeDll", {});
        return static_cast<uint8_t>(Answer("InitializeDll", 1));
    } catch (...) {
        Failed("InitializeDll");
        return 0;
    }
}

uint8_t DeInitializeDll() {
    try {
        Called("DeInitializeDll", {});
        g_Plugin.runner.Stop();
        Trigger("DeInitializeDll", {});
        return static_cast<uint8_t>(Answer("DeInitializeDll", 1));
    } catch (...) {
        Failed("DeInitializeDll");
        return 0;
    }
}

uint8_t GetAPIVersion(char** version) {
    try {
        Called("GetAPIVersion", {});
        HandOut("GetAPIVersion", version, g_Plugin.scenario.Get("General", "APIVersion"));
        return static_cast<uint8_t>(Answer("GetAPIVersion", 1));
    } catch (...) {
        Failed("GetAPIVersion");
        return 0;
    }
}

void SetPellixMethodFunctionPtr(const char* name, FunctionRetType function) {
    try {
        Called("SetPellixMethodFunctionPtr", {Text(name), Record::Address(reinterpret_cast<const void*>(function))});
        if (name != nullptr)
            g_Plugin.runner.SetCallback(name, function);
    } catch (...) {
        Failed("SetPellixMethodFunctionPtr");
    }
}

uint8_t GetPluginDescription(char** description) {
    try {
        Called("GetPluginDescription", {});
        HandOut("GetPluginDescription", description, g_Plugin.scenario.Get("General", "Description"));
        return static_cast<uint8_t>(Answer("GetPluginDescription", 1));
    } catch (...) {
        Failed("GetPluginDescription");
        return 0;
    }
}

uint8_t InitializePlugin(const char* xml) {
    try {
        return Flag("InitializePlugin", {Text(xml)});
    } catch (...) {
        Failed("InitializePlugin");
        return 0;
    }
}

uint8_t ShutdownPlugin() {
    try {
        return Flag("ShutdownPlugin", {});
    } catch (...) {
        Failed("ShutdownPlugin");
        return 0;
    }
}

uint8_t GetErrors(char** errors) {
    try {
        Called("GetErrors", {});
        HandOut("GetErrors", errors, "");
        return static_cast<uint8_t>(Answer("GetErrors", 1));
    } catch (...) {
        Failed("GetErrors");
        return 0;
    }
}

void ReceivePassThroughMessage(const char* deviceId, const char* xml) {
    try {
        Flag("ReceivePassThroughMessage", {Text(deviceId), Text(xml)});
    } catch (...) {
        Failed("ReceivePassThroughMessage");
    }
}

int32_t AreDevicesAttached() {
    try {
        Called("AreDevicesAttached", {});
        Trigger("AreDevicesAttached", {});
        return static_cast<int32_t>(Answer("AreDevicesAttached", g_Plugin.scenario.GetInt("Devices", "Attached", 1)));
    } catch (...) {
        Failed("AreDevicesAttached");
        return -1;
    }
}

uint8_t InitializeDevices() {
    try {
        return Flag("InitializeDevices", {});
    } catch (...) {
        Failed("InitializeDevices");
        return 0;
    }
}

uint8_t ShutdownDevices() {
    try {
        return Flag("ShutdownDevices", {});
    } catch (...) {
        Failed("ShutdownDevices");
        return 0;
    }
}

int32_t GetDeviceState(const char* deviceId) {
    try {
        Called("GetDeviceState", {Text(deviceId)});
        Trigger("GetDeviceState", {Text(deviceId)});
        return static_cast<int32_t>(Answer("GetDeviceState", g_Plugin.runner.TrackedState()));
    } catch (...) {
        Failed("GetDeviceState");
        return 0;
    }
}

uint8_t GetDeviceConfiguration(const char* deviceId, char** xml) {
    try {
        Called("GetDeviceConfiguration", {Text(deviceId)});
        HandOut("GetDeviceConfiguration", xml, g_Plugin.scenario.Get("DeviceConfiguration", "Xml"));
        return static_cast<uint8_t>(Answer("GetDeviceConfiguration", 1));
    } catch (...) {
        Failed("GetDeviceConfiguration");
        return 0;
    }
}

uint8_t GetUniqueOptionsSupported(const char* deviceId, char** xml) {
    try {
        Called("GetUniqueOptionsSupported", {Text(deviceId)});
        HandOut("GetUniqueOptionsSupported", xml, "");
        return static_cast<uint8_t>(Answer("GetUniqueOptionsSupported", 1));
    } catch (...) {
        Failed("GetUniqueOptionsSupported");
        return 0;
    }
}

uint8_t PrepareToChangeOptions(const char* deviceId) {
    try {
        return Flag("PrepareToChangeOptions", {Text(deviceId)});
    } catch (...) {
        Failed("PrepareToChangeOptions");
        return 0;
    }
}

uint8_t EnableOptions(const char* deviceId, const char* genericXml, const char* uniqueXml) {
    try {
        return Flag("EnableOptions", {Text(deviceId), Text(genericXml), Text(uniqueXml)});
    } catch (...) {
        Failed("EnableOptions");
        return 0;
    }
}

uint8_t StartFeeding(const char* deviceId, int32_t feedSource, int32_t count) {
    try {
        return Flag("StartFeeding", {Text(deviceId), std::to_string(feedSource), std::to_string(count)});
    } catch (...) {
        Failed("StartFeeding");
        return 0;
    }
}

uint8_t StopFeeding(const char* deviceId) {
    try {
        return Flag("StopFeeding", {Text(deviceId)});
    } catch (...) {
        Failed("StopFeeding");
        return 0;
    }
}

uint8_t ProcessItem(const char* deviceId, const char* xml) {
    try {
        return Flag("ProcessItem", {Text(deviceId), Text(xml)});
    } catch (...) {
        Failed("ProcessItem");
        return 0;
    }
}

uint8_t SuspendItem(const char* deviceId, int32_t itemId) {
    try {
        return Flag("SuspendItem", {Text(deviceId), std::to_string(itemId)});
    } catch (...) {
        Failed("SuspendItem");
        return 0;
    }
}

uint8_t SetEndorseText(const char* deviceId, int32_t side, const char* text) {
    try {
        return Flag("SetEndorseText", {Text(deviceId), std::to_string(side), Text(text)});
    } catch (...) {
        Failed("SetEndorseText");
        return 0;
    }
}

uint8_t EjectItems(const char* deviceId) {
    try {
        return Flag("EjectItems", {Text(deviceId)});
    } catch (...) {
        Failed("EjectItems");
        return 0;
    }
}

uint8_t ExceptionProcessed(const char* deviceId) {
    try {
        return Flag("ExceptionProcessed", {Text(deviceId)});
    } catch (...) {
        Failed("ExceptionProcessed");
        return 0;
    }
}

uint8_t ExceptionProcessing(const char* deviceId, uint8_t* handled, char** xml) {
    try {
        Called("ExceptionProcessing", {Text(deviceId)});
        if (handled != nullptr)
            *handled = static_cast<uint8_t>(Answer("ExceptionProcessingHandled", 1, "ExceptionProcessing"));
        HandOut("ExceptionProcessing", xml, "");
        Trigger("ExceptionProcessing", {Text(deviceId)});
        return static_cast<uint8_t>(Answer("ExceptionProcessing", 1));
    } catch (...) {
        Failed("ExceptionProcessing");
        return 0;
    }
}

uint8_t ItemCreated(const char* deviceId, int32_t itemId) {
    try {
        return Flag("ItemCreated", {Text(deviceId), std::to_string(itemId)});
    } catch (...) {
        Failed("ItemCreated");
        return 0;
    }
}

uint8_t ItemCompleted(const char* deviceId, int32_t itemId) {
    try {
        return Flag("ItemCompleted", {Text(deviceId), std::to_string(itemId)});
    } catch (...) {
        Failed("ItemCompleted");
        return 0;
    }
}

uint8_t PluginHandlesImageFileSets() {
    try {
        return Flag("PluginHandlesImageFileSets", {});
    } catch (...) {
        Failed("PluginHandlesImageFileSets");
        return 0;
    }
}

uint8_t SetImageFileSetDirectory(const char* folder) {
    try {
        return Flag("SetImageFileSetDirectory", {Text(folder)});
    } catch (...) {
        Failed("SetImageFileSetDirectory");
        return 0;
    }
}

uint8_t SetImageFileSetHeaderText(const char* text) {
    try {
        return Flag("SetImageFileSetHeaderText", {Text(text)});
    } catch (...) {
        Failed("SetImageFileSetHeaderText");
        return 0;
    }
}

uint8_t SetImageFileSetName(const char* name) {
    try {
        return Flag("SetImageFileSetName", {Text(name)});
    } catch (...) {
        Failed("SetImageFileSetName");
        return 0;
    }
}

uint8_t SetImageFileSetItemText(const char* text) {
    try {
        return Flag("SetImageFileSetItemText", {Text(text)});
    } catch (...) {
        Failed("SetImageFileSetItemText");
        return 0;
    }
}

uint8_t ClearTrack(const char* deviceId) {
    try {
        return Flag("ClearTrack", {Text(deviceId)});
    } catch (...) {
        Failed("ClearTrack");
        return 0;
    }
}

uint8_t StartOEMCleaningMode(const char* deviceId) {
    try {
        return Flag("StartOEMCleaningMode", {Text(deviceId)});
    } catch (...) {
        Failed("StartOEMCleaningMode");
        return 0;
    }
}

uint8_t CancelOEMCleaningMode(const char* deviceId) {
    try {
        return Flag("CancelOEMCleaningMode", {Text(deviceId)});
    } catch (...) {
        Failed("CancelOEMCleaningMode");
        return 0;
    }
}

uint8_t ValidateCleaningMode() {
    try {
        return Flag("ValidateCleaningMode", {});
    } catch (...) {
        Failed("ValidateCleaningMode");
        return 0;
    }
}

// Frees only texts this bundle handed out, each once; anything else is recorded and left alone.
uint8_t ReleaseMemory(void* text) {
    try {
        if (text == nullptr) {
            g_Plugin.record.Write("release", {"@null"});
            return 1;
        }
        std::string content;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(g_Plugin.textsMutex);
            auto found = g_Plugin.texts.find(text);
            if (found != g_Plugin.texts.end()) {
                known = true;
                content = std::move(found->second);
                g_Plugin.texts.erase(found);
            }
        }
        g_Plugin.record.Write("release", {Record::Address(text), known ? content : "unknown"});
        if (known)
            delete[] static_cast<char*>(text);
        return 1;
    } catch (...) {
        Failed("ReleaseMemory");
        return 1;
    }
}

} // namespace entry

#ifdef SCRIPTED_PLUGIN_NO_RESOLVER
#define SCRIPTED_RESOLVER_NAME getPluginFunction
#else
#define SCRIPTED_RESOLVER_NAME GetPluginFunction
#endif

namespace {

bool Omitted(const char* name) {
    std::istringstream omitted(SCRIPTED_PLUGIN_OMIT);
    for (std::string word; omitted >> word;) {
        if (word == name)
            return true;
    }
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) FunctionRetType SCRIPTED_RESOLVER_NAME(const char* name) {
    try {
        if (name == nullptr) {
            g_Plugin.record.Write("resolve", {"@null", "0"});
            return nullptr;
        }
        FunctionRetType found = nullptr;
        if (!Omitted(name)) {
#define SCRIPTED_RESOLVE(entryName, result, arguments)                                                         \
    if (found == nullptr && std::strcmp(name, #entryName) == 0)                                                 \
        found = reinterpret_cast<FunctionRetType>(                                                             \
            static_cast<QDR::PluginCInterface::EntryPoint::entryName>(&entry::entryName));
            PELLIX_PLUGIN_ENTRY_POINTS(SCRIPTED_RESOLVE)
#undef SCRIPTED_RESOLVE
        }
        g_Plugin.record.Write("resolve", {name, found != nullptr ? "1" : "0"});
        return found;
    } catch (...) {
        Failed("GetPluginFunction");
        return nullptr;
    }
}
