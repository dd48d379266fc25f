#pragma once
// The version text a plug-in reports to the core ("<plug-in version> - <interface version>") and
// its list of commands it does not support.

#include "Util/XmlFileInfo.h"

#include <string>

class APIVersion {
public:
    explicit APIVersion(const std::string& pluginVersion);
    virtual ~APIVersion();

    std::string GetAPIVersion() const { return m_APIVersion; }

    void AddUnsupportedCommand(const std::string& name, const std::string& reason);
    // A walk over the list: true with both texts filled for each command delivered.
    bool GetFirstUnsupportedCommand(std::string& name, std::string& reason);
    bool GetNextUnsupportedCommand(std::string& name, std::string& reason);

private:
    std::string m_APIVersion;
    XmlFileInfo m_UnsupportedCommands;
    int m_UnsupportedCommandIndex = 0;
};
