#pragma once
// Hands device makers' log lines to the application's own function "PellixOemLogStringCallback",
// when the application's program exports one and has switched the forwarding on.

#include "Logging/QdrLogger.h"

#include <atomic>
#include <memory>

namespace QDR::Pellix {

class PellixOemLogger {
public:
    // Looks the application's function up once; `errorLog`, when given, records a function that
    // throws.
    explicit PellixOemLogger(QDR::Logging::CoreLogger* errorLog = nullptr);
    ~PellixOemLogger();
    PellixOemLogger(const PellixOemLogger&) = delete;
    PellixOemLogger& operator=(const PellixOemLogger&) = delete;

    // Passes the text on unchanged; true when the application's function was called.
    bool LogStr(const char* text);

    struct Impl;
    std::unique_ptr<Impl, void (*)(Impl*)> m_Impl;
    // Set and read by the plug-in host; lines pass only while it is set.
    std::atomic<bool> m_Enabled{false};

private:
    QDR::Logging::CoreLogger* m_ErrorLog;
};

} // namespace QDR::Pellix
