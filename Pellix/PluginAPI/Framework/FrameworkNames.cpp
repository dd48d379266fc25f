#include "FrameworkNames.h"

#include <iterator>

namespace QDR::PluginFramework {

namespace {

std::string Unknown(int32_t value) { return "Unknown value : " + std::to_string(value); }

// A table whose first row stands for `first`.
template <size_t N> std::string Lookup(const char* const (&names)[N], int32_t first, int32_t value) {
    int64_t index = int64_t(value) - first;
    if (index < 0 || index >= int64_t(std::size(names)))
        return Unknown(value);
    return names[index];
}

} // namespace

std::string FeedSourceName(int32_t value) {
    static const char* const names[] = {"FeedSourceUnknown",     "FeedSourceMainHopper", "FeedSourceMergeHopper",
                                        "FeedSourceManualDrop",  "FeedSourceCardScanner",
                                        "FeedSourceAlternateScanner"};
    return Lookup(names, -1, value);
}

std::string SideName(int32_t value) {
    static const char* const names[] = {"TransportFront", "TransportRear"};
    return Lookup(names, 0, value);
}

std::string ButtonTypeName(int32_t value) {
    static const char* const names[] = {"ButtonType_Unknown", "ButtonType_Start", "ButtonType_Stop",
                                        "ButtonType_StartStop"};
    return Lookup(names, 0, value);
}

std::string FeedingStoppedReasonName(int32_t value) {
    static const char* const names[] = {"UnknownFeedingStoppedReason", "FeedRequestFinished",
                                        "MainHopperEmpty",             "MergeHopperEmpty",
                                        "ManualDropEmpty",             "FeedStopRequested",
                                        "ClearTrackRequested",         "BlackBandItemDetected",
                                        "EndOfLogicalMicrofilmRoll",   "ExceptionDetected"};
    return Lookup(names, -1, value);
}

std::string DeviceStateName(int32_t value) {
    static const char* const names[] = {"DeviceState_Unknown",
                                        "DeviceState_Disconnected",
                                        "DeviceState_Connected",
                                        "DeviceState_PreparingToChangeOptions",
                                        "DeviceState_ReadyToChangeOptions",
                                        "DeviceState_EnablingOptions",
                                        "DeviceState_Idle",
                                        "DeviceState_Feeding",
                                        "DeviceState_HandlingException"};
    return Lookup(names, 0, value);
}

} // namespace QDR::PluginFramework
