#pragma once
// What one exception message of the front library (a device error code, or 0 for a failure found
// in the sorter status) means for the plug-in: the exception to report, a stop of feeding without
// one, events for the application, or a log line only; and whether the front library's thread,
// held for the message, is released at once or stays held until the core has processed the
// exception.

#include "SorterErrors.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TolvanPlugin {

struct SorterExceptionInput {
    uint16_t errorCode = 0;
    int32_t transportState = 0;
    bool ignoreFrankerFailure = false;
    bool handlingException = false;
    int32_t exceptionFromStatus = 0;
    int32_t deviceErrorFromStatus = 0;
    int32_t lastDeviceError = 0;
};

enum class SorterExceptionAction {
    // Nothing more; the receiver does not hold its thread for these codes.
    None,
    // Release the held thread.
    Release,
    // Report the exception; the thread stays held until the core has processed it.
    Report,
    // Feeding stopped: the main hopper is empty (or the feeder limit is reached).
    FeedingStopped,
};

struct SorterExceptionOutcome {
    DriverExceptions driverException = DriverExceptionNone;
    SorterExceptionAction action = SorterExceptionAction::None;
    bool exceptionCausedStop = true;
    int32_t lastDeviceError = 0;
    int32_t exceptionFromStatus = 0;
    int32_t deviceErrorFromStatus = 0;
    // Set only, never cleared here.
    bool stopFeedingOnException = false;
    bool reportFinishedItemAsDeleted = false;
    std::optional<bool> feederLimitReached;
    // Pass-through events after "SORTER_EXCEPTION": name and argument text.
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::string> logLines;
};

// `decodeSorterError` reads and decodes the sorter error word of the message's device.
SorterExceptionOutcome DecideSorterException(const SorterExceptionInput& input,
                                             const std::function<DriverExceptions()>& decodeSorterError);

} // namespace TolvanPlugin
