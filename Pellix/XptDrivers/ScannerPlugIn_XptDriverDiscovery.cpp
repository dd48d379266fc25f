// Finding the plug-in bundles, probing them, choosing one, and the views of the plug-in list.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixDLL/PellixPathManager.h"
#include "PellixEventManager.h"
#include "UI/PellixWindowDisplay.h"
#include "Util/stdString.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using QDR::Thread::PARAM_TYPE;

namespace {

constexpr char StatusUnknownText[] = "Device Connection Status Unknown";

// The entries of a folder sorted by name, so that "the first found" is the same on every machine.
std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return entries;
}

// Whether the text may stand as an XML element name: a letter or "_" first, then letters,
// digits, "-", "." and "_"; bytes of multi-byte characters pass.
bool IsXmlElementName(const std::string& name) {
    if (name.empty())
        return false;
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
    if (!letter(static_cast<unsigned char>(name[0])))
        return false;
    for (unsigned char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The selection window's model

void CSelectPluginDlg::AddScannerAttached(const std::string& displayName, const std::string& path) {
    m_Rows.push_back({displayName, path, 1});
}

void CSelectPluginDlg::AddScannerUnknownStatus(const std::string& displayName, const std::string& path) {
    m_Rows.push_back({displayName, path, -1});
}

bool CSelectPluginDlg::DisplayDialog() {
    std::vector<std::string> texts;
    for (const ScannerInfo& row : m_Rows)
        texts.push_back(row.m_DisplayName);
    int32_t index = QDR::SelectionDialog(texts, "Select a scanner");
    if (index < 0 || static_cast<size_t>(index) >= m_Rows.size())
        return false;
    m_Selection = m_Rows[static_cast<size_t>(index)];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Discovery

std::string ScannerPlugIn_XptDriver::GetPluginSearchFolder() {
    return PellixPathManager::JoinPath(PellixPathManager::GetPellixParentPath(), "Scanner_Plug-ins");
}

bool ScannerPlugIn_XptDriver::GetListOfPlugins() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    std::string folder = GetPluginSearchFolder();
    Log().Log("Searching for plug-ins in: ", folder);
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return call.Return(false);

    std::vector<ScannerPluginInfo> found;
    for (const fs::path& sub : SortedEntries(folder)) {
        if (!fs::is_directory(sub, error))
            continue;
        Log().Log("Subdirectory found: ", sub.filename().string());
        for (const fs::path& entry : SortedEntries(sub)) {
            if (entry.extension().string() != ".plugin")
                continue;
            Log().Log("Plugin found: ", entry.filename().string());
            std::string displayName = entry.stem().string();
            std::replace(displayName.begin(), displayName.end(), '_', ' ');
            found.push_back({entry.string(), displayName, DeviceStatusDetached, StatusUnknownText});
            break;
        }
    }

    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        for (ScannerPluginInfo& info : found) {
            if (!m_PluginPathFilter.empty() && info.m_Path != m_PluginPathFilter)
                continue;
            // A repeated discovery adds no second entry for a bundle already listed.
            bool listed = std::any_of(m_PluginList.begin(), m_PluginList.end(),
                                      [&](const ScannerPluginInfo& known) { return known.m_Path == info.m_Path; });
            if (!listed)
                m_PluginList.push_back(std::move(info));
        }
        empty = m_PluginList.empty();
    }
    if (empty)
        Log().Log("No scanner plug-ins were found.");
    return call.Return(true);
}

// ---------------------------------------------------------------------------------------------
// Probing

void ScannerPlugIn_XptDriver::OnDoBeginPluginInitialization(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    m_IsDeadQueued = false;
    size_t count = 0;
    uint64_t index = 0;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        count = m_PluginList.size();
        index = m_PluginIndex;
        if (count != 1 && index < count)
            path = m_PluginList[index].m_Path;
    }

    if (count == 1 || index >= count) {
        if (m_PellixState.load() != TransportStartingUp)
            SetTransportState(TransportStartingUp);
        m_PluginSelected = true;
        m_NeedPluginSearch = false;
        if (count == 1) {
            std::lock_guard<std::mutex> lock(m_PluginListMutex);
            if (!m_PluginList.empty()) {
                m_PluginList[0].m_AttachStatus = DeviceStatusUnknown;
                m_PluginList[0].m_StatusText = StatusUnknownText;
            }
        }
        if (!m_IsDeadQueued)
            PostMessage(UM_OnSelectPlugin, "UM_OnSelectPlugin");
        return;
    }

    if (LoadScannerPlugin(path, false))
        return; // probing goes on when the candidate reports its initialisation complete
    if (m_PluginCallGivenUp.load())
        return; // given up while it held this thread: the transport is shutting down
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        if (index < m_PluginList.size()) {
            m_PluginList[index].m_AttachStatus = DeviceStatusDetached;
            m_PluginList[index].m_StatusText = StatusUnknownText;
        }
        m_PluginIndex = index + 1;
    }
    PostMessage(UM_OnInitPlugin, "UM_OnInitPlugin");
}

void ScannerPlugIn_XptDriver::FinishPluginProbe() {
    Log().Log("Selecting plug-in.");
    bool loaded = m_Plugin.IsPluginLoaded();
    int32_t status = loaded ? static_cast<int32_t>(m_Plugin.AreDevicesAttached()) : DeviceStatusUnknown;
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        if (m_PluginIndex < m_PluginList.size()) {
            ScannerPluginInfo& entry = m_PluginList[m_PluginIndex];
            if (loaded) {
                entry.m_AttachStatus = status;
                if (status != DeviceStatusDetached)
                    entry.m_StatusText = "None";
                else if (!QDR::Util::stdString::equalToNoCase(entry.m_StatusText, StatusUnknownText))
                    entry.m_StatusText = "Device is not attached";
            } else {
                entry.m_AttachStatus = DeviceStatusUnknown;
                entry.m_StatusText = "None";
            }
        }
        ++m_PluginIndex;
    }
    PostMessage(UM_OnInitPlugin, "UM_OnInitPlugin");
}

// ---------------------------------------------------------------------------------------------
// Choice

void ScannerPlugIn_XptDriver::OnDoPluginSelection(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (SelectScannerPlugin()) {
        m_InPassThroughEvent = true;
        if (!m_ShuttingDownPlugin.load() && m_FlowReporting.load()) {
            if (PellixEventManager* manager = EventManager())
                manager->FireOnTransportPassThroughEvent("PluginSelected", "", nullptr);
        }
        m_InPassThroughEvent = false;
        if (!EnableImageFileSets())
            QueueIsDeadOnce();
    } else {
        QueueIsDeadOnce();
    }
}

bool ScannerPlugIn_XptDriver::SelectScannerPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    std::vector<ScannerPluginInfo> list = GetPluginList();
    CSelectPluginDlg dialog;
    std::string lastCandidate;
    int candidates = 0;
    for (const ScannerPluginInfo& entry : list) {
        if (entry.m_AttachStatus == DeviceStatusDetached) {
            Log().Log("Plug-in: ", entry.m_Path, " (device detached)");
            continue;
        }
        if (entry.m_AttachStatus == DeviceStatusAttached) {
            Log().Log("Plug-in: ", entry.m_Path, " (device attached)");
            dialog.AddScannerAttached(entry.m_DisplayName, entry.m_Path);
        } else {
            Log().Log("Plug-in: ", entry.m_Path, " (device status unknown)");
            dialog.AddScannerUnknownStatus(entry.m_DisplayName, entry.m_Path);
        }
        lastCandidate = entry.m_Path;
        ++candidates;
    }
    if (candidates == 0)
        return call.Return(false);
    if (candidates == 1)
        return call.Return(LoadScannerPlugin(lastCandidate, true));
    if (m_bSuppressAllDialogs.load()) {
        auto attached = std::find_if(list.begin(), list.end(), [](const ScannerPluginInfo& entry) {
            return entry.m_AttachStatus == DeviceStatusAttached;
        });
        if (attached == list.end())
            return call.Return(false);
        return call.Return(LoadScannerPlugin(attached->m_Path, true));
    }
    if (!dialog.DisplayDialog())
        return call.Return(false);
    return call.Return(LoadScannerPlugin(dialog.GetSelectedFilename(), true));
}

// ---------------------------------------------------------------------------------------------
// Views of the list

const char* ScannerPlugIn_XptDriver::AttachStatusToString(int32_t status) {
    switch (status) {
    case DeviceStatusAttached:
        return "DeviceStatusAttached";
    case DeviceStatusDetached:
        return "DeviceStatusDetached";
    default:
        return "DeviceStatusUnknown";
    }
}

std::vector<ScannerPlugIn_XptDriver::ScannerPluginInfo> ScannerPlugIn_XptDriver::GetPluginList() {
    std::lock_guard<std::mutex> lock(m_PluginListMutex);
    return m_PluginList;
}

std::string ScannerPlugIn_XptDriver::ListOfInstalledPlugins() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    GetListOfPlugins();
    std::string text;
    for (const ScannerPluginInfo& entry : GetPluginList()) {
        if (!text.empty())
            text += ", ";
        text += entry.m_DisplayName;
    }
    return call.Return(text);
}

std::string ScannerPlugIn_XptDriver::GetPluginListXML() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    std::vector<ScannerPluginInfo> list = GetPluginList();
    XmlFileInfo document;
    std::string text;
    if (list.empty()) {
        document.Write(text);
        return call.Return(text);
    }
    std::string root;
    document.AddContainer("/PluginConnectionStatus", root);
    for (const ScannerPluginInfo& entry : list) {
        // Blanks cannot stand in an element name; a name that still is none is left out.
        std::string name = entry.m_DisplayName;
        QDR::Util::stdString::replace(name, " ", "__");
        if (!IsXmlElementName(name)) {
            Log().Log("ERROR: Plug-in name is not usable as an XML element name: ", entry.m_DisplayName);
            continue;
        }
        std::string path;
        document.AddContainer(root + "/" + name, path);
        document.AddValueTranslated(path, "ConnectionStatus", AttachStatusToString(entry.m_AttachStatus), true);
        document.AddValueTranslated(path, "DisconnectedReason", entry.m_StatusText, true);
    }
    document.Write(text);
    return call.Return(text);
}
