#pragma once
// Kept alive by the plug-in loader while it loads a bundle. It changes no library search path on
// this platform; it only logs its construction and destruction with the bundle's folder.

#include "Logging/QdrLogger.h"

#include <string>

namespace QDR::PellixDll {

class DllDirectorySetter {
public:
    DllDirectorySetter(std::string folder, QDR::Logging::CoreLogger& log);
    ~DllDirectorySetter();
    DllDirectorySetter(const DllDirectorySetter&) = delete;
    DllDirectorySetter& operator=(const DllDirectorySetter&) = delete;

private:
    QDR::Logging::CoreLogger& m_Log;
};

} // namespace QDR::PellixDll
