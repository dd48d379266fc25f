#include "TolvanNames.h"

namespace TolvanPlugin {

std::string TransportStateName(int32_t state) {
    static const char* const names[] = {"TransportShutDown",        "TransportStartingUp",
                                        "TransportChangeOptions",   "TransportEnablingOptions",
                                        "TransportReadyToFeed",     "TransportFeeding",
                                        "TransportExceptionInProgress", "TransportShuttingDown",
                                        "TransportCleaning",        "TransportStartingCleaning"};
    if (state == -1)
        return "TransportUnknownState";
    if (state >= 0 && state < static_cast<int32_t>(std::size(names)))
        return names[state];
    return "Unknown value : " + std::to_string(state);
}

} // namespace TolvanPlugin
