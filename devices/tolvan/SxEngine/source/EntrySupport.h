// What every group of the engine's entries shares: the engine object, its log, the answer that goes
// through the engine's error bookkeeping, and the line logged when an exception reaches an entry.
#pragma once

#include "EngineEntries.h"
#include "EventLog.h"
#include "MsxApp.h"
#include "cmn.h"

#include <exception>

#define SX_EXPORT extern "C" __attribute__((visibility("default")))

namespace SXEngine::entries {

constexpr const char* kSource = "source/sxengine.cpp";

inline MsxApp* App() { return theApp.load(); }

inline ENGINE_RESULT Return(int line, unsigned long code, unsigned int deviceId) {
    MsxApp* app = App();
    return app ? app->setAndReturnError(kSource, line, code, deviceId) : code;
}

// Called from a catch block: logs what was caught at the boundary.
inline void Caught(const char* entry) {
    const char* what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    cmnLog(kSource, __LINE__, ERROR, "ERROR: %s: %s", entry, what);
}

} // namespace SXEngine::entries

#define ENGINE_LOG(kind, ...)                                                                                 \
    do {                                                                                                      \
        if (SXEngine::MsxApp* app_ = SXEngine::entries::App())                                                \
            app_->addEntry(SXEngine::entries::kSource, __LINE__, kind, __VA_ARGS__);                          \
    } while (0)
