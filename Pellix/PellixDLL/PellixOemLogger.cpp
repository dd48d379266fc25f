#include "PellixDLL/PellixOemLogger.h"

#include <dlfcn.h>

#include <exception>
#include <functional>

namespace QDR::Pellix {

struct PellixOemLogger::Impl {
    std::function<void(const char*)> callback;

    Impl() {
        // The running program itself; the handle stays open for the life of the process.
        void* program = dlopen(nullptr, RTLD_LAZY);
        if (program == nullptr)
            return;
        if (void* symbol = dlsym(program, "PellixOemLogStringCallback"))
            callback = reinterpret_cast<void (*)(const char*)>(symbol);
    }
};

PellixOemLogger::PellixOemLogger(QDR::Logging::CoreLogger* errorLog)
    : m_Impl(new Impl(), [](Impl* impl) { delete impl; }), m_ErrorLog(errorLog) {}

PellixOemLogger::~PellixOemLogger() = default;

bool PellixOemLogger::LogStr(const char* text) {
    if (text == nullptr || !m_Enabled || text[0] == '\0' || !m_Impl->callback)
        return false;
    try {
        m_Impl->callback(text);
        return true;
    } catch (const std::exception& error) {
        if (m_ErrorLog)
            m_ErrorLog->Log("ERROR: PellixOemLogStringCallback threw an exception: ",
                            QDR::StringFormat::str_obj(error.what()));
    } catch (...) {
        if (m_ErrorLog)
            m_ErrorLog->Log("ERROR: PellixOemLogStringCallback threw an exception.");
    }
    return false;
}

} // namespace QDR::Pellix
