#include "TolvanSettings.h"

#include <cstdlib>

namespace TolvanPlugin {

namespace {

const char* SettingOr(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

} // namespace

const char* SxEngineInstanceName() { return SettingOr("PELLIX_SXENGINE_INSTANCE", "SXEngineDll_OneInstanceTest"); }

int TimeScale() {
    const char* text = std::getenv("PELLIX_TOLVAN_TIME_SCALE");
    if (text == nullptr)
        return 1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 1 && value <= 1000 ? static_cast<int>(value) : 1;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds nominal) {
    const auto scaled = nominal / TimeScale();
    return scaled < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : scaled;
}

} // namespace TolvanPlugin
