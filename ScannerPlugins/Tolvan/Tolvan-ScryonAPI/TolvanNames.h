#pragma once
// Names under which the Tolvan plug-in logs the transport states.

#include <cstdint>
#include <string>

namespace TolvanPlugin {

// "TransportShutDown" and the others; "Unknown value : <n>" outside the table.
std::string TransportStateName(int32_t state);

} // namespace TolvanPlugin
