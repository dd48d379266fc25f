#pragma once
// The fixed names and timings of the Tolvan plug-in on this platform, and the settings that only
// tests use to change them. Each environment setting is read here only.

#include <chrono>

namespace TolvanPlugin {

// The libraries in the plug-in's drivers folder.
constexpr const char* DriversFolderName = "drivers";
constexpr const char* FrontLibraryFile = "libScryonAPI.so";
constexpr const char* QmEngineFile = "libQmEngine.so";
constexpr const char* SxEngineFile = "libSxEngine.so";

// The one-instance semaphores of the two engines, removed before the front library loads. The SX
// engine's name can be changed for tests (PELLIX_SXENGINE_INSTANCE), as the engine reads it.
const char* SxEngineInstanceName();
constexpr const char* QmEngineInstanceName = "QMEngineDll_OneInstanceTest";

// Tests only: every fixed wait and timer period of the plug-in is divided by this number (1 to
// 1000, PELLIX_TOLVAN_TIME_SCALE); 1 otherwise.
int TimeScale();
// A fixed timing as it applies now: divided by the time scale, at least 1 ms.
std::chrono::milliseconds Scaled(std::chrono::milliseconds nominal);

} // namespace TolvanPlugin
