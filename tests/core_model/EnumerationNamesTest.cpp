#include "PellixConstantsToString.h"

#include "Logging/StringFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One enumeration: its valid values with their names, the name function, the text it gives for
// values it does not name, and the enumerator standing for an unknown value (if any).
struct EnumCase {
    const char* enumeration;
    int32_t first;
    std::vector<std::string> names;
    std::function<std::string(int32_t)> nameFunction;
    std::function<std::string(int32_t)> logName;
    std::string unknownText;
    bool hasUnknownEnumerator;
    int32_t unknownValue;
    std::string unknownEnumerator;
};

template <typename E> std::function<std::string(int32_t)> Fn(const char* (*f)(E)) {
    return [f](int32_t v) { return std::string(f(static_cast<E>(v))); };
}
template <typename E> std::function<std::string(int32_t)> Log() {
    return [](int32_t v) { return QDR::StringFormat::format(static_cast<E>(v)); };
}

using C = PellixConstantsToString;

std::vector<EnumCase> Cases() {
    return {
        {"PellixTransportStates", 0,
         {"TransportShutDown", "TransportStartingUp", "TransportChangeOptions", "TransportEnablingOptions",
          "TransportReadyToFeed", "TransportFeeding", "TransportExceptionInProgress", "TransportShuttingDown",
          "TransportCleaning", "TransportStartingCleaning"},
         Fn(&C::TransportStateToString), Log<PellixTransportStates>(), "TransportUnknownState", true, -1,
         "TransportUnknownState"},
        {"PellixItemStates", 1,
         {"PellixItemInProcess", "PellixItemInPocket", "PellixItemRejected", "PellixItemDeleted",
          "PellixItemHandPocketed"},
         Fn(&C::ItemStatesToString), Log<PellixItemStates>(), "PellixItemStateUnknown", true, 0,
         "PellixItemStateUnknown"},
        {"PellixFeedSources", 0,
         {"FeedSourceMainHopper", "FeedSourceMergeHopper", "FeedSourceManualDrop", "FeedSourceCardScanner",
          "FeedSourceAlternateScanner", "FeedSourceCardMSR"},
         Fn(&C::FeedSourceToString), Log<PellixFeedSources>(), "FeedSourceUnknown", true, -1, "FeedSourceUnknown"},
        {"PellixFeedingStoppedReasons", 0,
         {"FeedRequestFinished", "MainHopperEmpty", "MergeHopperEmpty", "ManualDropEmpty", "FeedStopRequested",
          "ClearTrackRequested", "BlackBandItemDetected", "EndOfLogicalMicrofilmRoll", "ExceptionDetected"},
         Fn(&C::FeedingStoppedReasonsToString), Log<PellixFeedingStoppedReasons>(), "UnknownFeedingStoppedReason",
         true, -1, "UnknownFeedingStoppedReason"},
        {"PellixSides", 0, {"TransportFront", "TransportRear"}, Fn(&C::SideToString), Log<PellixSides>(),
         "PellixSideUnknown", false, 0, ""},
        {"PellixLocations", 0, {"LocationUpstream", "LocationDownstream"}, Fn(&C::LocationToString),
         Log<PellixLocations>(), "LocationUnknown", false, 0, ""},
        {"PellixFeedModes", 0, {"TransportFeedModeNormal", "TransportFeedModeReadAndKey"}, Fn(&C::FeedModeToString),
         Log<PellixFeedModes>(), "PellixFeedModeUnknown", false, 0, ""},
        {"PellixImageColorTypes", 0,
         {"ImageColorTypeBitonal", "ImageColorTypeGrayscale", "ImageColorTypeColor", "ImageColorTypeUltraviolet",
          "ImageColorTypeBitonalUV", "ImageColorTypeGrayscaleUV"},
         Fn(&C::ImageColorTypeToString), Log<PellixImageColorTypes>(), "ImageColorTypeUnknown", true, -1,
         "ImageColorTypeUnknown"},
        {"PellixExceptionTypes", 0,
         {"TransportExceptionNone",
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
          "TransportExceptionCoverClosed"},
         Fn(&C::ExceptionTypeToString), Log<PellixExceptionTypes>(), "TransportExceptionUnknown", true, -1,
         "TransportExceptionUnknown"},
        {"PellixExceptionDevices", 0,
         {"TransportExceptionDeviceNone",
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
          "TransportExceptionDevicePocket"},
         Fn(&C::ExceptionDeviceToString), Log<PellixExceptionDevices>(), "TransportExceptionDeviceUnknown", true,
         -1, "TransportExceptionDeviceUnknown"},
        {"PellixButtonTypes", 1, {"ButtonType_Start", "ButtonType_Stop", "ButtonType_StartStop"},
         Fn(&C::ButtonTypeToString), Log<PellixButtonTypes>(), "ButtonType_Unknown", true, 0, "ButtonType_Unknown"},
        {"PellixEndorseMode", 1, {"EndorseModeOEM_Batch", "EndorseModeCurrentItem", "EndorseModeNextItem"},
         Fn(&C::EndorseModeToString), Log<PellixEndorseMode>(), "PellixEndorseModeUnknown", false, 0, ""},
        {"PellixCleaningModes", 1, {"PellixCleaningMode", "OEMCleaningMode"}, Fn(&C::CleaningModeToString),
         Log<PellixCleaningModes>(), "CleaningModeUnknown", true, 0, "CleaningModeUnknown"},
    };
}

} // namespace

TEST(EnumerationNames, EveryValidValueHasItsNameInBothForms) {
    for (const auto& c : Cases()) {
        for (size_t i = 0; i < c.names.size(); ++i) {
            int32_t value = c.first + static_cast<int32_t>(i);
            EXPECT_EQ(c.nameFunction(value), c.names[i]) << c.enumeration << " " << value;
            EXPECT_EQ(c.logName(value), c.names[i]) << c.enumeration << " " << value;
        }
    }
}

TEST(EnumerationNames, ValuesOutsideTheTableGiveTheUnknownTextAndTheNumberedLogName) {
    for (const auto& c : Cases()) {
        int32_t last = c.first + static_cast<int32_t>(c.names.size()) - 1;
        for (int32_t value : {c.first - 1, c.first - 2, last + 1, last + 100, INT32_MIN, INT32_MAX}) {
            EXPECT_EQ(c.nameFunction(value), c.unknownText) << c.enumeration << " " << value;
            std::string expectedLog = c.hasUnknownEnumerator && value == c.unknownValue
                                          ? c.unknownEnumerator
                                          : "Unknown value : " + std::to_string(value);
            EXPECT_EQ(c.logName(value), expectedLog) << c.enumeration << " " << value;
        }
    }
}

// Blip types have no unknown text: every value but 1 and 2 is "no blip", while the log name
// still tells unknown values apart.
TEST(EnumerationNames, BlipTypeNamesEveryOtherValueNoBlip) {
    struct Row {
        int32_t value;
        const char* name;
        std::string log;
    };
    const Row rows[] = {
        {0, "TransportNoBlip", "TransportNoBlip"},
        {1, "TransportItemBlip", "TransportItemBlip"},
        {2, "TransportBatchBlip", "TransportBatchBlip"},
        {3, "TransportNoBlip", "Unknown value : 3"},
        {-1, "TransportNoBlip", "Unknown value : -1"},
    };
    for (const auto& row : rows) {
        auto value = static_cast<PellixBlipTypes>(row.value);
        EXPECT_STREQ(C::BlipTypeToString(value), row.name) << row.value;
        EXPECT_EQ(QDR::StringFormat::format(value), row.log) << row.value;
    }
}

TEST(EnumerationNames, LoggedCallsPrintEnumerationsByName) {
    std::string text = QDR::StringFormat::format("State ", TransportReadyToFeed, " side ", static_cast<PellixSides>(2),
                                                 " device ", static_cast<PellixExceptionDevices>(-2));
    EXPECT_EQ(text, "State TransportReadyToFeed side Unknown value : 2 device Unknown value : -2");
}
