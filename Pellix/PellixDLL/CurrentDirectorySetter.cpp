#include "PellixDLL/CurrentDirectorySetter.h"

namespace QDR::PellixDll {

CurrentDirectorySetter::CurrentDirectorySetter(std::string folder, QDR::Logging::CoreLogger& log)
    : m_Log(log) {
    QDR_CALL_LOGGER(call, m_Log, folder);
}

CurrentDirectorySetter::~CurrentDirectorySetter() {
    QDR_CALL_LOGGER(call, m_Log);
}

} // namespace QDR::PellixDll
