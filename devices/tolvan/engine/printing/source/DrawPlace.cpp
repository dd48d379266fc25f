#include "DrawPlace.h"

#include <cstring>

namespace SXEngine {

DrawPlace ChooseDrawPlace(bool drawingAvailable, bool callerIsWorker, bool onMainThread, const char* appName) {
    if (!drawingAvailable)
        return DrawPlace::Refused;
    if (!callerIsWorker || onMainThread || appName == nullptr || std::strcmp(appName, kEngineAppName) == 0)
        return DrawPlace::Direct;
    return DrawPlace::MainThread;
}

} // namespace SXEngine
