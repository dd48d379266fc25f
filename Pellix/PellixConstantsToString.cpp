#include "PellixConstantsToString.h"

#include <cstddef>
#include <iterator>

namespace {

// The names of one enumeration: the valid values first..first+count-1 in order, and the enumerator
// that stands for an unknown value, when the enumeration has one.
struct NameTable {
    int32_t first;
    const char* const* names;
    size_t count;
    const char* unknownName;
    int32_t unknownValue;

    // The name of a listed value, or null. The unsigned compare sends values below first away.
    const char* Find(int32_t value) const {
        uint32_t index = static_cast<uint32_t>(value) - static_cast<uint32_t>(first);
        return index < count ? names[index] : nullptr;
    }
    const char* NameOr(int32_t value, const char* otherwise) const {
        const char* name = Find(value);
        return name ? name : otherwise;
    }
    std::string LogName(int32_t value) const {
        if (const char* name = Find(value))
            return name;
        if (unknownName && value == unknownValue)
            return unknownName;
        return "Unknown value : " + std::to_string(value);
    }
};

template <size_t N>
constexpr NameTable Table(int32_t first, const char* const (&names)[N], const char* unknownName = nullptr,
                          int32_t unknownValue = 0) {
    return NameTable{first, names, N, unknownName, unknownValue};
}

constexpr const char* TransportStateNames[] = {
    "TransportShutDown",        "TransportStartingUp",  "TransportChangeOptions",       "TransportEnablingOptions",
    "TransportReadyToFeed",     "TransportFeeding",     "TransportExceptionInProgress", "TransportShuttingDown",
    "TransportCleaning",        "TransportStartingCleaning",
};
constexpr const char* ItemStateNames[] = {
    "PellixItemInProcess", "PellixItemInPocket", "PellixItemRejected", "PellixItemDeleted", "PellixItemHandPocketed",
};
constexpr const char* FeedSourceNames[] = {
    "FeedSourceMainHopper",  "FeedSourceMergeHopper",      "FeedSourceManualDrop",
    "FeedSourceCardScanner", "FeedSourceAlternateScanner", "FeedSourceCardMSR",
};
constexpr const char* FeedingStoppedReasonNames[] = {
    "FeedRequestFinished", "MainHopperEmpty",       "MergeHopperEmpty",
    "ManualDropEmpty",     "FeedStopRequested",     "ClearTrackRequested",
    "BlackBandItemDetected", "EndOfLogicalMicrofilmRoll", "ExceptionDetected",
};
constexpr const char* SideNames[] = {"TransportFront", "TransportRear"};
constexpr const char* LocationNames[] = {"LocationUpstream", "LocationDownstream"};
constexpr const char* BlipTypeNames[] = {"TransportNoBlip", "TransportItemBlip", "TransportBatchBlip"};
constexpr const char* FeedModeNames[] = {"TransportFeedModeNormal", "TransportFeedModeReadAndKey"};
constexpr const char* ImageColorTypeNames[] = {
    "ImageColorTypeBitonal",     "ImageColorTypeGrayscale", "ImageColorTypeColor",
    "ImageColorTypeUltraviolet", "ImageColorTypeBitonalUV", "ImageColorTypeGrayscaleUV",
};
constexpr const char* ExceptionTypeNames[] = {
    "TransportExceptionNone",
    "TransportExceptionJam",
    "TransportExceptionLatePocket",
    "TransportExceptionInternalSoftwareError",
    "TransportExceptionPocketFull",
    "TransportExceptionTransportOffLine",
    "TransportExceptionImageSubsystemDead",
    "TransportExceptionInitializationError",
    "TransportExceptionItemsInTrack",
    "TransportExceptionDeviceError",
    "TransportExceptionFeedError",
    "TransportExceptionPrinterError",
    "TransportExceptionFeedButtonPressed",
    "TransportExceptionWaitingForFeedButton",
    "TransportExceptionEndOfMicrofilm",
    "TransportExceptionMisfeed",
    "TransportExceptionDogEar",
    "TransportExceptionMediaEmpty",
    "TransportExceptionPrinterInkCartridgeMissing",
    "TransportExceptionPrinterInkOut",
    "TransportExceptionPrinterInkLow",
    "TransportExceptionEndorserInkCartridgeMissing",
    "TransportExceptionEndorserInkOut",
    "TransportExceptionEndorserInkLow",
    "TransportExceptionCoverOpen",
    "TransportExceptionEndorserError",
    "TransportExceptionDoubleFeed",
    "TransportExceptionEndorsementTooLong",
    "TransportExceptionItemTooLong",
    "TransportExceptionItemLengthError",
    "TransportExceptionImageProcessingError",
    "TransportExceptionCleaningRequired",
    "TransportExceptionCoverClosed",
};
constexpr const char* ExceptionDeviceNames[] = {
    "TransportExceptionDeviceNone",
    "TransportExceptionDeviceTransport",
    "TransportExceptionDeviceMainHopper",
    "TransportExceptionDeviceMergeHopper",
    "TransportExceptionDeviceManualDrop",
    "TransportExceptionDeviceMicrReader",
    "TransportExceptionDeviceOcrReader",
    "TransportExceptionDeviceIcrReader",
    "TransportExceptionDeviceViewWindow",
    "TransportExceptionDeviceMicrEncoder",
    "TransportExceptionDeviceMicrVerifier",
    "TransportExceptionDeviceFrontEndorser",
    "TransportExceptionDeviceRearEndorser",
    "TransportExceptionDeviceFrontStamp",
    "TransportExceptionDeviceRearStamp",
    "TransportExceptionDeviceMicrofilmer",
    "TransportExceptionDeviceFrontImageCamera",
    "TransportExceptionDeviceRearImageCamera",
    "TransportExceptionDeviceJournalPrinter",
    "TransportExceptionDevicePocketPrinter",
    "TransportExceptionDeviceImageFileSet",
    "TransportExceptionDeviceImageCameraController",
    "TransportExceptionDevicePocket",
};
constexpr const char* ButtonTypeNames[] = {"ButtonType_Start", "ButtonType_Stop", "ButtonType_StartStop"};
constexpr const char* EndorseModeNames[] = {"EndorseModeOEM_Batch", "EndorseModeCurrentItem", "EndorseModeNextItem"};
constexpr const char* CleaningModeNames[] = {"PellixCleaningMode", "OEMCleaningMode"};

static_assert(std::size(TransportStateNames) == 10);
static_assert(std::size(ExceptionTypeNames) == 33);
static_assert(std::size(ExceptionDeviceNames) == 23);

constexpr NameTable TransportStates = Table(0, TransportStateNames, "TransportUnknownState", -1);
constexpr NameTable ItemStates = Table(1, ItemStateNames, "PellixItemStateUnknown", 0);
constexpr NameTable FeedSources = Table(0, FeedSourceNames, "FeedSourceUnknown", -1);
constexpr NameTable FeedingStoppedReasons = Table(0, FeedingStoppedReasonNames, "UnknownFeedingStoppedReason", -1);
constexpr NameTable Sides = Table(0, SideNames);
constexpr NameTable Locations = Table(0, LocationNames);
constexpr NameTable BlipTypes = Table(0, BlipTypeNames);
constexpr NameTable FeedModes = Table(0, FeedModeNames);
constexpr NameTable ImageColorTypes = Table(0, ImageColorTypeNames, "ImageColorTypeUnknown", -1);
constexpr NameTable ExceptionTypes = Table(0, ExceptionTypeNames, "TransportExceptionUnknown", -1);
constexpr NameTable ExceptionDevices = Table(0, ExceptionDeviceNames, "TransportExceptionDeviceUnknown", -1);
constexpr NameTable ButtonTypes = Table(1, ButtonTypeNames, "ButtonType_Unknown", 0);
constexpr NameTable EndorseModes = Table(1, EndorseModeNames);
constexpr NameTable CleaningModes = Table(1, CleaningModeNames, "CleaningModeUnknown", 0);

} // namespace

const char* PellixConstantsToString::TransportStateToString(PellixTransportStates value) {
    return TransportStates.NameOr(value, "TransportUnknownState");
}
const char* PellixConstantsToString::ItemStatesToString(PellixItemStates value) {
    return ItemStates.NameOr(value, "PellixItemStateUnknown");
}
const char* PellixConstantsToString::FeedSourceToString(PellixFeedSources value) {
    return FeedSources.NameOr(value, "FeedSourceUnknown");
}
const char* PellixConstantsToString::FeedingStoppedReasonsToString(PellixFeedingStoppedReasons value) {
    return FeedingStoppedReasons.NameOr(value, "UnknownFeedingStoppedReason");
}
const char* PellixConstantsToString::SideToString(PellixSides value) {
    return Sides.NameOr(value, "PellixSideUnknown");
}
const char* PellixConstantsToString::LocationToString(PellixLocations value) {
    return Locations.NameOr(value, "LocationUnknown");
}
// Every value but 1 and 2 is "no blip": there is no unknown text.
const char* PellixConstantsToString::BlipTypeToString(PellixBlipTypes value) {
    if (value == TransportBatchBlip)
        return "TransportBatchBlip";
    if (value == TransportItemBlip)
        return "TransportItemBlip";
    return "TransportNoBlip";
}
const char* PellixConstantsToString::FeedModeToString(PellixFeedModes value) {
    return FeedModes.NameOr(value, "PellixFeedModeUnknown");
}
const char* PellixConstantsToString::ImageColorTypeToString(PellixImageColorTypes value) {
    return ImageColorTypes.NameOr(value, "ImageColorTypeUnknown");
}
const char* PellixConstantsToString::ExceptionTypeToString(PellixExceptionTypes value) {
    return ExceptionTypes.NameOr(value, "TransportExceptionUnknown");
}
const char* PellixConstantsToString::ExceptionDeviceToString(PellixExceptionDevices value) {
    return ExceptionDevices.NameOr(value, "TransportExceptionDeviceUnknown");
}
const char* PellixConstantsToString::ButtonTypeToString(PellixButtonTypes value) {
    return ButtonTypes.NameOr(value, "ButtonType_Unknown");
}
const char* PellixConstantsToString::EndorseModeToString(PellixEndorseMode value) {
    return EndorseModes.NameOr(value, "PellixEndorseModeUnknown");
}
const char* PellixConstantsToString::CleaningModeToString(PellixCleaningModes value) {
    return CleaningModes.NameOr(value, "CleaningModeUnknown");
}

std::string PellixLogName(PellixTransportStates value) { return TransportStates.LogName(value); }
std::string PellixLogName(PellixItemStates value) { return ItemStates.LogName(value); }
std::string PellixLogName(PellixFeedSources value) { return FeedSources.LogName(value); }
std::string PellixLogName(PellixFeedingStoppedReasons value) { return FeedingStoppedReasons.LogName(value); }
std::string PellixLogName(PellixSides value) { return Sides.LogName(value); }
std::string PellixLogName(PellixLocations value) { return Locations.LogName(value); }
std::string PellixLogName(PellixBlipTypes value) { return BlipTypes.LogName(value); }
std::string PellixLogName(PellixFeedModes value) { return FeedModes.LogName(value); }
std::string PellixLogName(PellixImageColorTypes value) { return ImageColorTypes.LogName(value); }
std::string PellixLogName(PellixExceptionTypes value) { return ExceptionTypes.LogName(value); }
std::string PellixLogName(PellixExceptionDevices value) { return ExceptionDevices.LogName(value); }
std::string PellixLogName(PellixButtonTypes value) { return ButtonTypes.LogName(value); }
std::string PellixLogName(PellixEndorseMode value) { return EndorseModes.LogName(value); }
std::string PellixLogName(PellixCleaningModes value) { return CleaningModes.LogName(value); }
