// The code table of the front library's exception messages.

#include "SorterExceptionMessages.h"

namespace TolvanPlugin {

namespace {

constexpr int32_t TransportStartingUpState = 1;
constexpr int32_t TransportFeedingState = 5;

const char* StatusLogName(int32_t value) {
    switch (value) {
    case DriverExceptionFreeTrack:
        return "DriverExceptionFreeTrack";
    case DriverExceptionFeedFailure:
        return "DriverExceptionFeedFailure";
    case DriverExceptionCoverOpen:
        return "DriverExceptionCoverOpen";
    case DriverExceptionPocketFull:
        return "DriverExceptionPocketFull";
    case DriverExceptionCartridgeMissing:
        return "DriverExceptionCartridgeMissing";
    case DriverExceptionExtendedParameter:
        return "DriverExceptionExtendedParameter";
    case DriverExceptionDoubleFeedSelfTestFailed:
        return "DriverExceptionDoubleFeedSelfTestFailed";
    case DriverExceptionUnknown:
        return "DriverExceptionUnknown";
    default:
        return nullptr;
    }
}

// The sorter holds an error: its word names it. A word that names none still leaves the run stopped
// and the track held by the engine, so the pending error itself is reported.
DriverExceptions PendingSorterError(const std::function<DriverExceptions()>& decode, SorterExceptionOutcome& out) {
    const DriverExceptions decoded = decode ? decode() : DriverExceptionJam;
    if (decoded != DriverExceptionNone)
        return decoded;
    out.logLines.push_back("DriverExceptionSorterErrorPending - the sorter error word names no error.");
    return DriverExceptionSorterErrorPending;
}

void FromStatus(const SorterExceptionInput& input, const std::function<DriverExceptions()>& decode,
                SorterExceptionOutcome& out) {
    const int32_t status = input.exceptionFromStatus;
    if (status == DriverExceptionNone)
        return;
    if (const char* name = StatusLogName(status)) {
        out.driverException = static_cast<DriverExceptions>(status);
        out.lastDeviceError = input.deviceErrorFromStatus;
        out.exceptionFromStatus = 0;
        out.deviceErrorFromStatus = 0;
        out.logLines.push_back(std::string(name) + " - Setting exception from status.");
        return;
    }
    if (status == DriverExceptionSorterErrorPending) {
        out.driverException = PendingSorterError(decode, out);
        out.exceptionFromStatus = 0;
        out.deviceErrorFromStatus = 0;
        out.logLines.push_back("DriverExceptionSorterErrorPending[" + std::to_string(out.driverException) +
                               "] - Setting exception from status.");
        return;
    }
    out.logLines.push_back("ExceptionFromStatus is NOT DriverExceptionNone," + std::string(46, ' ') +
                           "but exception not enumerated in OnSorterException: [" + std::to_string(status) + "])");
}

// True when the final step follows.
bool ByCode(const SorterExceptionInput& input, const std::function<DriverExceptions()>& decode,
            SorterExceptionOutcome& out) {
    auto frankerFailure = [&] {
        if (input.ignoreFrankerFailure) {
            out.exceptionCausedStop = false;
            out.action = SorterExceptionAction::Release;
            return false;
        }
        out.stopFeedingOnException = true;
        out.reportFinishedItemAsDeleted = true;
        return true;
    };
    switch (input.errorCode) {
    case 54:
        out.driverException = DriverExceptionExtendedParameter;
        return true;
    case 293:
        out.driverException = PendingSorterError(decode, out);
        return true;
    case 295:
        out.driverException = DriverExceptionFeedFailure;
        return true;
    case 296:
        out.driverException = DriverExceptionPocketFull;
        return true;
    case 297:
        out.driverException = DriverExceptionCoverOpen;
        return true;
    case 309:
        out.driverException = DriverExceptionImageCompression;
        out.stopFeedingOnException = true;
        out.reportFinishedItemAsDeleted = true;
        return true;
    case 314:
        return false;
    case 315:
        if (input.transportState == TransportStartingUpState) {
            out.logLines.push_back("Ignoring Connection Timeout during StartingUp state");
            return false;
        }
        [[fallthrough]];
    case 288:
    case 294:
    case 320:
    case 327:
    case 329:
    case 330:
        out.driverException = input.transportState == TransportFeedingState ? DriverExceptionDisconnectedFeeding
                                                                            : DriverExceptionDisconnected;
        out.action = SorterExceptionAction::Report;
        return false;
    case 316:
        out.action = SorterExceptionAction::FeedingStopped;
        return false;
    case 318:
        out.logLines.push_back("ERROR: DEVICE_ERR_SOFTWARE_OVERLOAD - handled same as jam");
        out.driverException = DriverExceptionSoftwareOverload;
        return true;
    case 321:
        out.driverException = DriverExceptionPrinterError;
        return true;
    case 324:
        out.feederLimitReached = true;
        out.events.emplace_back("DEVICE_ERR_FEEDER_LIMIT", "");
        out.action = SorterExceptionAction::FeedingStopped;
        return false;
    case 325:
        out.events.emplace_back("DEVICE_ERR_WAITING_FEEDER_EMPTY", "");
        return false;
    case 326:
        out.events.emplace_back("DEVICE_ERR_FEEDER_LIMIT_RESET", "");
        out.feederLimitReached = false;
        return false;
    case 328:
        out.logLines.push_back("ERROR: DEVICE_ERR_NOT_CALIBRATED_IMAGE - Device not calibrated for color image capture");
        return false;
    case 338:
        out.logLines.push_back("NOTICE: Scanner reported DEVICE_ERR_MISSING_FRANKING; this is an informational "
                               "message only, not an exception.");
        out.driverException = DriverExceptionMissingFranking;
        return frankerFailure();
    case 339:
        out.driverException = DriverExceptionFrankingFailed;
        if (input.ignoreFrankerFailure)
            out.logLines.push_back("NOTICE: Scanner reported DEVICE_ERR_FRANKING_FAILED but IgnoreFrankerFailure = true.");
        return frankerFailure();
    default:
        out.driverException = DriverExceptionJam;
        return true;
    }
}

} // namespace

SorterExceptionOutcome DecideSorterException(const SorterExceptionInput& input,
                                             const std::function<DriverExceptions()>& decodeSorterError) {
    SorterExceptionOutcome out;
    out.lastDeviceError = input.lastDeviceError;
    out.exceptionFromStatus = input.exceptionFromStatus;
    out.deviceErrorFromStatus = input.deviceErrorFromStatus;
    if (input.errorCode == 0) {
        FromStatus(input, decodeSorterError, out);
    } else {
        out.lastDeviceError = input.errorCode;
        if (!ByCode(input, decodeSorterError, out))
            return out;
    }
    // The final step.
    if (out.driverException == DriverExceptionNone) {
        out.action = SorterExceptionAction::Release;
    } else if (input.handlingException) {
        out.logLines.push_back("Warning: Received WMPAR_SORTER_EXCEPTION while handling a previous exception.");
        out.action = SorterExceptionAction::Release;
    } else {
        out.action = SorterExceptionAction::Report;
    }
    return out;
}

} // namespace TolvanPlugin
