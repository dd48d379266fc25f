#pragma once
// Kept alive by the plug-in loader while it loads a bundle. It changes no folder on this platform;
// it only logs its construction and destruction with the bundle's folder.

#include "Logging/QdrLogger.h"

#include <string>

namespace QDR::PellixDll {

class CurrentDirectorySetter {
public:
    CurrentDirectorySetter(std::string folder, QDR::Logging::CoreLogger& log);
    ~CurrentDirectorySetter();
    CurrentDirectorySetter(const CurrentDirectorySetter&) = delete;
    CurrentDirectorySetter& operator=(const CurrentDirectorySetter&) = delete;

private:
    QDR::Logging::CoreLogger& m_Log;
};

} // namespace QDR::PellixDll
