#pragma once
// The shape every BrmAPI member shares: the call traced on entry and exit through the bundle's
// log, the entry point called when it is bound, "function is null." and -1 when it is not.

#include "Logging/QdrLogger.h"
#include "Util/Library.h"

#include <mutex>

namespace BrmTrace {

QDR::Logging::CoreLogger& Logger();

template <typename... Args> void Log(const Args&... args) { Logger().Log(args...); }

// A traced text: its characters, "(null)" for none.
inline QDR::StringFormat::str_obj Text(const char* text) { return QDR::StringFormat::str_obj(text != nullptr ? text : "(null)"); }

// "-> name(args)" now; "<- name(args) returned r" (or " :  Did not log a return.") when it ends.
template <typename... Args>
QDR::Logging::CallLogger<QDR::Logging::CoreLogger> Call(const char* name, const Args&... args) {
    return QDR::Logging::CallLogger<QDR::Logging::CoreLogger>(true, Logger(), name, args...);
}

// The library takes one caller at a time: every call into it holds this lock, which the
// library's code-line callback may take again on the scanning thread.
std::recursive_timed_mutex& LibraryLock();

// The process's end holds LibraryLock (after the call in progress, within a bound) before the
// library's or its device's objects are torn down, so that none of the plug-in's threads still
// running calls into them; each blocks at its next call until the end. Exit handlers run last
// registered first, and the library makes some of its objects at their first use: this registers
// the hold again at each of its first uses (the library loaded, a start-up, the start of a feed,
// a scan), so that it comes before what those made.
void HoldTheLibraryAtExit();

template <typename R, typename F, typename... Args> R Invoke(F function, R unbound, Args... args) {
    if (function == nullptr) {
        Log("function is null.");
        return unbound;
    }
    std::lock_guard<std::recursive_timed_mutex> lock(LibraryLock());
    return function(args...);
}

// The text a text-answering member hands back: never a null pointer.
inline char* NotNull(char* text) {
    static char none[] = "(null)";
    return text != nullptr ? text : none;
}

template <typename F> void Bind(QDR::Util::Library& library, F& slot, const char* name) {
    slot = reinterpret_cast<F>(library.GetInternalFuncationAddress(name));
}

} // namespace BrmTrace
