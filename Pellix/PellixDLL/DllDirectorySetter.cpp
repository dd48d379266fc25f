#include "PellixDLL/DllDirectorySetter.h"

namespace QDR::PellixDll {

DllDirectorySetter::DllDirectorySetter(std::string folder, QDR::Logging::CoreLogger& log) : m_Log(log) {
    QDR_CALL_LOGGER(call, m_Log, folder);
}

DllDirectorySetter::~DllDirectorySetter() {
    QDR_CALL_LOGGER(call, m_Log);
}

} // namespace QDR::PellixDll
