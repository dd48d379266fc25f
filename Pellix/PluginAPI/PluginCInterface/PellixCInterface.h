#pragma once
// The host's callback table: the 36 plain functions a plug-in calls, handed out by name. Each one
// checks its raw arguments and passes the call to the registered plug-in holder, which forwards
// it to its current PellixInterface target.

#include "Logging/QdrLogger.h"
#include "PluginCInterface/PluginCInterfaceDefs.h"

#include <cstdint>

class PluginCInterfaceWrapper;

#define PELLIX_HOST_EXPORT __attribute__((visibility("default")))

// The callback of that exact name (case counts), or null for a null or unknown name.
extern "C" PELLIX_HOST_EXPORT QDR::PluginCInterface::FunctionRetType GetPellixFunction(const char* name);
// Registers the holder every callback goes to, replacing any earlier one; null clears it.
extern "C" PELLIX_HOST_EXPORT void SetCPluginInterfaceWrapper(PluginCInterfaceWrapper* wrapper);

namespace QDR::PellixInterface {

// Opens a ring logger the way every logger of the core does: the settings of section "Logging" of
// "$HOME/Quandor/Logging/Pellix/Pellix.ini", the ring as a global segment or else as a local one,
// automatic logging to disk on or off as set there. All such loggers write into one ring.
void OpenCoreLog(Logging::CoreSharedLogger& memLog);
// Makes the callback table log into `logger` in place of its own logger; null gives the table its
// own logger back. The table's own logger is set up from Pellix.ini before its first line.
void SetCallbackLogger(Logging::CoreLogger* logger);
// A logger that writes nowhere, for objects that were given none.
Logging::CoreLogger& SilentLogger();

// Clears the registration when it still names this holder, then waits (bounded) until no
// callback is inside it any more.
void UnregisterCPluginInterfaceWrapper(PluginCInterfaceWrapper* wrapper);
// Whether the calling thread is inside one of the plug-in's callbacks: a plug-in's own thread,
// which the plug-in may wait for when it is unloaded.
bool InsidePluginCallback();

#define PELLIX_DECLARE_HOST_CALLBACK(name, result, arguments) result name arguments;
PELLIX_HOST_CALLBACKS(PELLIX_DECLARE_HOST_CALLBACK)
#undef PELLIX_DECLARE_HOST_CALLBACK

} // namespace QDR::PellixInterface
