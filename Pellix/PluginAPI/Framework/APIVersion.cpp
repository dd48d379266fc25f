#include "APIVersion.h"

#include "PluginCInterface/PluginCInterfaceDefs.h"

APIVersion::APIVersion(const std::string& pluginVersion)
    : m_APIVersion(pluginVersion + " - " + QDR::PluginCInterface::InterfaceVersion) {}

APIVersion::~APIVersion() = default;

void APIVersion::AddUnsupportedCommand(const std::string& name, const std::string& reason) {
    std::string path;
    if (!m_UnsupportedCommands.AddContainer("/Unsupported/Command", path))
        return;
    m_UnsupportedCommands.AddValueTranslated(path, "Name", name, true);
    m_UnsupportedCommands.AddValueTranslated(path, "Reason", reason, true);
}

bool APIVersion::GetFirstUnsupportedCommand(std::string& name, std::string& reason) {
    m_UnsupportedCommandIndex = 1;
    return GetNextUnsupportedCommand(name, reason);
}

bool APIVersion::GetNextUnsupportedCommand(std::string& name, std::string& reason) {
    if (m_UnsupportedCommandIndex <= 0)
        return false;
    const std::string prefix = "/Unsupported[1]/Command[" + std::to_string(m_UnsupportedCommandIndex) + "]/";
    if (!m_UnsupportedCommands.PathExists(prefix + "Name"))
        return false;
    name = m_UnsupportedCommands.GetValue(prefix + "Name", true);
    reason = m_UnsupportedCommands.GetValue(prefix + "Reason", true);
    ++m_UnsupportedCommandIndex;
    return true;
}
