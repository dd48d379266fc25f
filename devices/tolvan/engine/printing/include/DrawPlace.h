#pragma once
// Where a drawing job runs: refused without a display, handed to the host's main thread when the host
// is a wx application of its own and the caller is the engine's worker for the job, else right here.

namespace SXEngine {

enum class DrawPlace { Refused, Direct, MainThread };

// appName: the running wx application's name, null when there is no application object.
DrawPlace ChooseDrawPlace(bool drawingAvailable, bool callerIsWorker, bool onMainThread, const char* appName);

// The engine's own application object's name: a host without one of its own draws directly.
constexpr const char* kEngineAppName = "wxScryonAPI";

} // namespace SXEngine
