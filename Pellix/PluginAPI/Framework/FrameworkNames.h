#pragma once
// The names under which the plug-in framework logs the interface's enumerations. They are the
// framework's own tables (its feed-source table ends at 4, where the core's goes on), so values
// are always rendered to text here before they reach a logger.

#include <cstdint>
#include <string>

namespace QDR::PluginFramework {

std::string FeedSourceName(int32_t value);
std::string SideName(int32_t value);
std::string ButtonTypeName(int32_t value);
std::string FeedingStoppedReasonName(int32_t value);
std::string DeviceStateName(int32_t value);

} // namespace QDR::PluginFramework
