#pragma once
// The bundle's one export the core looks up by name, GetPluginFunction, and the 37 entry points it
// hands out. Each entry logs, checks the wrapper and its pointer arguments, converts texts and
// forwards to the bundle's PellixCInterfaceWrapper.

#include "PluginCInterface/PluginCInterfaceDefs.h"

#include "PluginWinApp.h"

extern "C" PELLIX_BUNDLE_EXPORT QDR::PluginCInterface::FunctionRetType GetPluginFunction(const char* name);

namespace QDR::PluginInterface {

#define PELLIX_DECLARE_ENTRY_POINT(name, result, arguments) result name arguments;
PELLIX_PLUGIN_ENTRY_POINTS(PELLIX_DECLARE_ENTRY_POINT)
#undef PELLIX_DECLARE_ENTRY_POINT

} // namespace QDR::PluginInterface
