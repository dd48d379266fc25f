// Loading a plug-in: its data folder and option files, the shipped data, the /InitializePlugin
// hand-shake and its answer, and the temporary option files.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixDLL/PellixPathManager.h"
#include "Util/Folders.h"
#include "Util/stdString.h"
#include "XptDrivers/QdrFileUtil.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using QDR::Thread::PARAM_TYPE;

namespace {

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

} // namespace

std::string ScannerPlugIn_XptDriver::GetPellixTemporaryFilePath() {
    std::string folder = PellixPathManager::GetPellixDataPath();
    Log().Log("<- ScannerPlugIn_XptDriver::GetPellixTemporaryFilePath returned ", folder);
    return folder;
}

std::string ScannerPlugIn_XptDriver::ChoosePluginDataFolder(const std::string& pluginName,
                                                            const std::string& pluginFolder) {
    std::string coreFolder = PellixPathManager::GetPellixParentPath();
    std::string folder = PellixPathManager::JoinPath(GetPellixTemporaryFilePath(), pluginName);
    std::string applicationFolder = m_ApplicationSpecifiedDataDirectory.Get();
    if (!applicationFolder.empty()) {
        Log().Log("Using ASPDD( \"", applicationFolder, "\" )");
        folder = PellixPathManager::JoinPath(applicationFolder, pluginName);
    } else if (Contains(coreFolder, "Fennimore")) {
        folder = PellixPathManager::GetGenericDataPath() + "/Harrowby/Tessel/Pellix/Scanner Plug-ins";
    }
    if (m_bTransportInfoSetByApp.load() && Contains(coreFolder, "Kelvix")) {
        Log().Log("Sorter Info set and Kelvix found in Path.");
        folder = PellixPathManager::ParentPath(GetSorterInfoFileName());
        Log().Log("PluginDataFolder is now: ", folder);
    }
    if (Contains(coreFolder, "Lantrove")) {
        folder = pluginFolder;
        Log().Log("PluginDataFolder is now: ", folder);
    }
    return folder;
}

bool ScannerPlugIn_XptDriver::LoadScannerPlugin(std::string path, bool finalLoad) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), path, finalLoad);
    UnloadScannerPlugin();
    m_ShuttingDownPlugin = false;
    m_PluginInitializing = false;
    m_PluginCallGivenUp = false;
    StopPluginReplyTimer();
    ClearPlugInMessageQueue();

    // The loader opens the bundle with a blocking open and reads it: a FIFO (or a device) in its
    // place would hold the message thread for good.
    std::string what;
    if (QdrFileUtil::KindOfFile(path, &what) == QdrFileUtil::FileKind::Other) {
        Log().Log("ERROR: Plug-in bundle ", path, " is ", what, ", not a regular file. Refused.");
        return call.Return(false);
    }
    if (!m_Plugin.LoadDllFromPath(path))
        return call.Return(false);
    m_Plugin.InitializeDll();

    fs::path bundle(path);
    m_PluginName = bundle.stem().string();
    m_PluginPath = path;
    m_PluginFolder = bundle.parent_path().string();

    std::string dataFolder = ChoosePluginDataFolder(m_PluginName, m_PluginFolder);
    m_PluginDataFolder = dataFolder;
    // The option files are named in the data folder next; it must exist for them to be made.
    QDR::CreateOwnerOnlyFolders(dataFolder);

    if (!m_bTransportInfoSetByApp.load()) {
        Log().Log("Sorter Info file was not set by application.");
        SetSorterInfoFile(PellixPathManager::JoinPath(dataFolder, "TransportInfo.ini"));
        m_bTransportInfoSetByApp = false;
    }
    if (!m_bGenericOptionsSetByApp.load()) {
        Log().Log("Generic Options file was not set by application.");
        SetGenericOptionFileName(PellixPathManager::JoinPath(dataFolder, "GenericOptions.ini"));
        m_bGenericOptionsSetByApp = false;
    }
    // A file the previous device's model chose is not the application's: this plug-in and its
    // device choose again.
    if (!m_bDriverOptionsSetByApp.load() || m_DriverOptionsFromModel.exchange(false)) {
        Log().Log("Driver Options File was not set by application.");
        SetDriverOptionFileName(PellixPathManager::JoinPath(dataFolder, m_PluginName + ".ini"));
        m_bDriverOptionsSetByApp = false;
    }

    std::string shipped = PellixPathManager::JoinPath(m_PluginFolder, "PluginData");
    Log().Log("QdrFileUtil::RecursiveCopyFiles(destination, source, false)");
    Log().Log(" destination: ", dataFolder);
    Log().Log("      source: ", shipped);
    Log().Log("Creating directory: ", dataFolder);
    std::error_code error;
    fs::create_directories(dataFolder, error);
    if (error)
        Log().Log("Error creating directory: ", error.message());
    Log().Log("RecursiveCopyFiles", dataFolder, shipped);
    if (!QdrFileUtil::RecursiveCopyFiles(dataFolder, shipped, false))
        Log().Log("RecursiveCopyFiles failed");

    Log().Log("    Sorter Info: ", GetSorterInfoFileName());
    Log().Log("Generic Options: ", GetGenericOptionFileName());
    Log().Log("Plug-in Options: ", GetDriverOptionFileName());

    if (finalLoad) {
        CopyDriverOptionsFileOver();
        CopyGenericOptionsFileOver();
        RemoveTemporaryIniOptions();
    }

    m_Plugin.SetupPellixCInterface(this);
    OnPluginLoaded(m_Plugin);

    XmlFileInfo document;
    std::string root;
    document.AddContainer("/InitializePlugin", root);
    document.AddValueTranslated(root, "LocalDataDirectory", dataFolder, true);
    document.AddValueTranslated(root, "LocalProgramDirectory", m_PluginFolder, true);
    document.AddValueTranslated(root, "GenericOptionsFileName", GetGenericOptionFileName(), true);
    document.AddValueTranslated(root, "UniqueOptionsFileName", GetDriverOptionFileName(), true);
    if (m_OemLogger.m_Enabled.load())
        document.AddValueTranslated(root, "OEMLoggingEnabled", "true", true);
    std::string text;
    document.Write(text);
    WriteXmlStringToLog(text);

    m_PluginInitializing = true;
    StartPluginReplyTimer("PluginInitializationComplete");
    bool initialized = CallPluginBounded("InitializePlugin", [&] { return m_Plugin.InitializePlugin(text); });
    if (m_PluginCallGivenUp) {
        // Given up while the plug-in held this thread: the transport is already on its way down.
        m_PluginInitializing = false;
        StopPluginReplyTimer();
        return call.Return(false);
    }
    if (!initialized) {
        m_PluginInitializing = false;
        StopPluginReplyTimer();
        Log().Log("ERROR: InitializePlugin() returned false");
        return call.Return(false);
    }

    m_PluginAPIVersionText = m_Plugin.GetAPIVersion();
    size_t dash = m_PluginAPIVersionText.find('-');
    if (dash == std::string::npos) {
        m_PluginAPIVersion = m_PluginAPIVersionText;
        m_PluginAPIBuildVersion = m_PluginAPIVersionText;
    } else {
        m_PluginAPIVersion = m_PluginAPIVersionText.substr(0, dash);
        m_PluginAPIBuildVersion = m_PluginAPIVersionText.substr(dash + 1);
    }
    Log().Log("Loaded plug-in ", m_PluginName, " :API v", m_PluginAPIVersionText);
    if (m_PluginAPIVersion >= QDR::Util::VersionInfo("1.6"))
        m_PluginHandlesImageFileSets = m_Plugin.PluginHandlesImageFileSets();
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::OnPluginLoaded(PluginCInterfaceWrapper& plugin) {
    QDR_CALL_LOGGER(call, Log());
    std::string description;
    if (!plugin.GetPluginDescription(description)) {
        Log().Log("ERROR: Plugin description was not available.");
        return;
    }
    Log().Log("  Plug-in Description XML:");
    WriteXmlStringToLog(description);
    XmlFileInfo document;
    document.Read(description);

    const std::string base = "/PellixScannerPlugin/Description/";
    if (document.PathExists(base + "Version")) {
        std::string version = document.GetValue(base + "Version", true);
        std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
        if (!m_QdrData.WriteVersionInfo("Plugin", version))
            Log().Log("WriteVersionInfo unsuccessful!");
        SetPluginVersionText(version);
    } else {
        Log().Log("ERROR: No version in XML!");
    }

    std::string displayName;
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        if (m_PluginIndex >= m_PluginList.size())
            return;
        displayName = m_PluginList[m_PluginIndex].m_DisplayName;
    }
    std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
    std::string stored;
    if (!m_QdrData.GetInfo("Plugins", "PluginInfo", stored)) {
        Log().Log(m_QdrData.m_ErrorText);
        stored.clear();
    }
    XmlFileInfo info;
    info.Read(stored);
    std::string added;
    info.AddContainer("/PluginInfo/Plugin", added);
    info.AddValueTranslated(added, "Name", displayName, true);
    for (const char* name : {"Version", "ReleaseDate", "SupportedDevices"}) {
        if (document.PathExists(base + name))
            info.AddValueTranslated(added, name, document.GetValue(base + name, true), true);
    }
    std::string text;
    info.Write(text);
    QDR::Util::stdString::replace(text, "\n", ":");
    QDR::Util::stdString::replace(text, "\r", "");
    if (!m_QdrData.WriteInfo("Plugins", "PluginInfo", text))
        Log().Log("WriteInfo for plugin unsuccessful!");
}

void ScannerPlugIn_XptDriver::WriteXmlStringToLog(const std::string& text) {
    int& indent = QDR::Logging::CoreLogger::m_ThreadIndent;
    const int outer = indent;
    ++indent;
    // One pass over the text: each search starts where the last one ended.
    size_t at = 0;
    size_t bracket = text.find('<');
    while (at < text.size()) {
        if (bracket != std::string::npos && bracket < at)
            bracket = text.find('<', at);
        int change =
            bracket == std::string::npos ? -1 : static_cast<int>(std::min<size_t>(bracket - at, 1000));
        indent += change;
        size_t first = text.find_first_not_of(" \t\r", at);
        at = first == std::string::npos ? text.size() : first;
        size_t lineFeed = text.find('\n', at);
        Log().Log(text.substr(at, lineFeed == std::string::npos ? std::string::npos : lineFeed - at));
        at = lineFeed == std::string::npos ? text.size() : lineFeed + 1;
        indent -= change;
    }
    indent = outer;
}

// ---------------------------------------------------------------------------------------------
// Option files

bool ScannerPlugIn_XptDriver::SetGenericOptionFileName(std::string path) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), path);
    if (!PrepareOptionFile(path, m_GenericOptionFileNameSet,
                           &ScannerPlugIn_XptDriver::CopyGenericOptionsFileOver))
        return call.Return(false);
    return call.Return(PellixDriverBase::SetGenericOptionFileName(path));
}

bool ScannerPlugIn_XptDriver::SetDriverOptionFileName(std::string path) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), path);
    m_DriverOptionsFromModel = false;
    if (!PrepareOptionFile(path, m_DriverOptionFileNameSet,
                           &ScannerPlugIn_XptDriver::CopyDriverOptionsFileOver))
        return call.Return(false);
    return call.Return(PellixDriverBase::SetDriverOptionFileName(path));
}

bool ScannerPlugIn_XptDriver::PrepareOptionFile(const std::string& path, std::atomic<bool>& named,
                                                bool (ScannerPlugIn_XptDriver::*copyOver)()) {
    // The first time, a file left at that path from an earlier run is removed.
    const bool first = !named.exchange(true);
    if (first) {
        std::error_code error;
        if (fs::exists(path, error)) {
            bool removed = fs::remove(path, error);
            Log().Log(path, " exists. Remove returned ", removed);
        }
    }
    if (!IsUsableOptionFile(path))
        return false;
    // Named before: the options of the file in use are merged over before it is replaced.
    if (!first)
        (this->*copyOver)();
    QDR::CreateOwnerOnlyFolders(PellixPathManager::ParentPath(path));
    return true;
}

bool ScannerPlugIn_XptDriver::IsUsableOptionFile(const std::string& path) {
    std::string what;
    if (QdrFileUtil::IsRegularFileOrMissing(path, &what))
        return true;
    Log().Log("ERROR: Options file ", path, " is ", what, ", not a regular file. Refused.");
    return false;
}

bool ScannerPlugIn_XptDriver::CopyOptionsFileOver(const std::string& temporaryPath, QDR::IniFile::IniFile& current) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    Log().Log("Temp File Name: ", temporaryPath);
    Log().Log("Actual File Name: ", current.GetFileName());
    if (temporaryPath == current.GetFileName()) {
        Log().Log("Files are the same.");
        return call.Return(false);
    }
    std::string what;
    int file = QdrFileUtil::OpenRegularFileForReading(temporaryPath, &what);
    if (file < 0) {
        if (QdrFileUtil::KindOfFile(temporaryPath) == QdrFileUtil::FileKind::Other)
            Log().Log("ERROR: Options file ", temporaryPath, " is ", what, ", not a regular file. Refused.");
        Log().Log("No temporary options file: [", temporaryPath, "]");
        return call.Return(false);
    }
    close(file);
    if (!IsUsableOptionFile(current.GetFileName()))
        return call.Return(false);
    QDR::IniFile::IniFile temporary(temporaryPath);
    bool written = true;
    for (const std::string& section : temporary.GetSectionNameList()) {
        for (const std::string& key : temporary.GetKeyList(section)) {
            if (!current.SetValue(section, key, temporary.GetValue(section, key)))
                written = false;
        }
    }
    if (!written) {
        // Kept, so that the options it holds are not lost with it (RemoveTemporaryIniOptions).
        Log().Log("ERROR: Not every option of ", temporaryPath, " could be written to ", current.GetFileName(),
                  ". The temporary file is kept.");
        std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
        m_UnmergedTemporaryFiles.push_back(temporaryPath);
        return call.Return(false);
    }
    return call.Return(true);
}

bool ScannerPlugIn_XptDriver::CopyDriverOptionsFileOver() {
    QDR::IniFile::IniFile current(GetDriverOptionFileName());
    return CopyOptionsFileOver(PellixPathManager::JoinPath(GetPellixTemporaryFilePath(), "DriverOptions.ini"), current);
}

bool ScannerPlugIn_XptDriver::CopyGenericOptionsFileOver() {
    QDR::IniFile::IniFile current(GetGenericOptionFileName());
    return CopyOptionsFileOver(PellixPathManager::JoinPath(GetPellixTemporaryFilePath(), "GenericOptions.ini"),
                               current);
}

void ScannerPlugIn_XptDriver::RemoveTemporaryIniOptions() {
    std::string folder = GetPellixTemporaryFilePath();
    // A temporary file the application kept as its own options file is in use, not temporary.
    const std::string inUse[] = {GetDriverOptionFileName(), GetGenericOptionFileName(), GetSorterInfoFileName()};
    auto isInUse = [&inUse](const std::string& path) {
        for (const std::string& file : inUse) {
            std::error_code error;
            if (file == path || (!file.empty() && fs::equivalent(file, path, error)))
                return true;
        }
        return false;
    };
    std::vector<std::string> unmerged;
    {
        std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
        unmerged.swap(m_UnmergedTemporaryFiles);
    }
    for (const char* name : {"DriverOptions.ini", "GenericOptions.ini", "TransportInfo.ini"}) {
        std::string path = PellixPathManager::JoinPath(folder, name);
        if (isInUse(path)) {
            Log().Log("'", path, "' is an options file in use. Not removed.");
            continue;
        }
        if (std::find(unmerged.begin(), unmerged.end(), path) != unmerged.end()) {
            Log().Log("'", path, "' holds options that were not merged. Not removed.");
            continue;
        }
        if (std::remove(path.c_str()) == 0)
            Log().Log("'", path, "' successfully removed");
        else
            Log().Log("Unable to remove '", path, "'");
    }
}

// ---------------------------------------------------------------------------------------------
// The plug-in's answers

void ScannerPlugIn_XptDriver::PluginInitializationComplete(bool hadErrors) {
    QDR_CALL_LOGGER(call, Log(), hadErrors);
    PellixInterface::PluginInitializationComplete(hadErrors);
    QueuePluginMessage("UM_OnPluginInitializationComplete", UM_OnPluginInitializationComplete,
                       PackMessage("", "", hadErrors, 0), nullptr);
}

void ScannerPlugIn_XptDriver::InitializingDevices() {
    QDR_CALL_LOGGER(call, Log());
    PellixInterface::InitializingDevices();
    QueuePluginMessage("UM_OnPluginInitializingDevices", UM_OnPluginInitializingDevices, nullptr, nullptr);
}

void ScannerPlugIn_XptDriver::DevicesInitialized() {
    QDR_CALL_LOGGER(call, Log());
    PellixInterface::DevicesInitialized();
    QueuePluginMessage("UM_OnPluginDevicesInitialized", UM_OnPluginDevicesInitialized, nullptr, nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginInitializationComplete(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (!m_PluginInitializing) {
        Log().Log("No plug-in initializing. Ignoring message.");
        CleanupMessage(first);
        return;
    }
    if (!m_Plugin.IsPluginLoaded()) {
        CleanupMessage(first);
        Log().Log("No active plug-in. Ignoring message.");
        return;
    }
    m_PluginInitializing = false;
    StopPluginReplyTimer();
    bool hadErrors = UnpackMessageBool(first);
    CleanupMessage(first);
    if (hadErrors)
        Log().Log("ERROR: Plug-in had errors on initialization( ", m_PluginPath, " )");
    if (!m_PluginSelected.load()) {
        FinishPluginProbe();
    } else if (m_Plugin.IsPluginLoaded()) {
        // A plug-in that never reports its devices initialised would leave the transport in
        // StartingUp, where it cannot even be shut down.
        StartPluginReplyTimer("DevicesInitialized");
        CallPluginBounded("InitializeDevices", [this] { return m_Plugin.InitializeDevices(); });
        if (m_PluginCallGivenUp)
            StopPluginReplyTimer();
    }
}

void ScannerPlugIn_XptDriver::OnPluginInitializingDevices(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    CleanupMessage(first);
    if (!m_Plugin.IsPluginLoaded())
        Log().Log("No active plug-in. Ignoring message.");
}

void ScannerPlugIn_XptDriver::OnPluginDevicesInitialized(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    CleanupMessage(first);
    if (m_AwaitedPluginReply == "DevicesInitialized")
        StopPluginReplyTimer();
    if (m_DeviceConnected.load())
        SetTransportState(TransportChangeOptions);
    else
        QueueIsDeadOnce();
}

// ---------------------------------------------------------------------------------------------
// The bound on a plug-in's answer

// The reply timer runs on this thread, which the call holds: a watcher of its own gives the plug-in
// up when the call has not returned within the reply bound, as a silent plug-in is given up.
bool ScannerPlugIn_XptDriver::CallPluginBounded(const char* entryPoint, const std::function<bool()>& callIt) {
    m_PluginCallGivenUp = false;
    struct Watch {
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
    } watch;
    std::thread watcher([this, &watch, entryPoint] {
        std::unique_lock<std::mutex> lock(watch.mutex);
        if (watch.returned.wait_for(lock, m_PluginReplyTimeout, [&] { return watch.done; }))
            return;
        lock.unlock();
        try {
            Log().Log("ERROR: The plug-in did not answer ", entryPoint, " within ",
                      static_cast<long long>(m_PluginReplyTimeout.count()), " ms. Giving up.");
            m_PluginCallGivenUp = true;
            m_CallWatcher = std::this_thread::get_id();
            QueueIsDeadOnce();
            m_CallWatcher = std::thread::id();
        } catch (...) {
            Log().Log("ERROR: Giving up the plug-in's ", entryPoint, " failed.");
        }
    });
    struct Joiner {
        Watch& watch;
        std::thread& watcher;
        ~Joiner() {
            {
                std::lock_guard<std::mutex> lock(watch.mutex);
                watch.done = true;
            }
            watch.returned.notify_all();
            watcher.join();
        }
    } joiner{watch, watcher};
    return callIt();
}

void ScannerPlugIn_XptDriver::StartPluginReplyTimer(const char* awaited) {
    m_AwaitedPluginReply = awaited;
    m_PluginReplyDeadline = std::chrono::steady_clock::now() + m_PluginReplyTimeout;
    m_MsgQueue.StartTimer(TM_PluginReplyTimeout, static_cast<uint64_t>(m_PluginReplyTimeout.count()));
}

void ScannerPlugIn_XptDriver::StopPluginReplyTimer() {
    m_AwaitedPluginReply.clear();
    m_MsgQueue.StopTimer(TM_PluginReplyTimeout);
}

void ScannerPlugIn_XptDriver::OnPluginReplyTimeout(uint32_t) {
    // A firing that was already due when the wait ended, or an early one, is not a time-out.
    if (m_AwaitedPluginReply.empty() || std::chrono::steady_clock::now() < m_PluginReplyDeadline)
        return;
    std::string awaited = m_AwaitedPluginReply;
    StopPluginReplyTimer();
    Log().Log("ERROR: The plug-in did not answer ", awaited, " within ",
              static_cast<long long>(m_PluginReplyTimeout.count()), " ms. Giving up.");
    m_PluginInitializing = false;
    if (awaited == "PluginInitializationComplete" && !m_PluginSelected.load()) {
        // A probe: the candidate is passed over as one that does not load, and probing goes on.
        {
            std::lock_guard<std::mutex> lock(m_PluginListMutex);
            if (m_PluginIndex < m_PluginList.size()) {
                m_PluginList[m_PluginIndex].m_AttachStatus = DeviceStatusDetached;
                m_PluginList[m_PluginIndex].m_StatusText = "Device Connection Status Unknown";
            }
            ++m_PluginIndex;
        }
        PostMessage(UM_OnInitPlugin, "UM_OnInitPlugin");
        return;
    }
    QueueIsDeadOnce();
}
