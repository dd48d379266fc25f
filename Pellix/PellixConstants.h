#pragma once
// The enumerations of the core's interface. Each has a log name function beside it, found by
// argument-dependent lookup, so that the log formatter prints values by name.

#include <cstdint>
#include <string>

enum PellixTransportStates : int32_t {
    TransportUnknownState = -1,
    TransportShutDown = 0,
    TransportStartingUp = 1,
    TransportChangeOptions = 2,
    TransportEnablingOptions = 3,
    TransportReadyToFeed = 4,
    TransportFeeding = 5,
    TransportExceptionInProgress = 6,
    TransportShuttingDown = 7,
    TransportCleaning = 8,
    TransportStartingCleaning = 9,
};
std::string PellixLogName(PellixTransportStates value);

enum PellixItemStates : int32_t {
    PellixItemStateUnknown = 0,
    PellixItemInProcess = 1,
    PellixItemInPocket = 2,
    PellixItemRejected = 3,
    PellixItemDeleted = 4,
    PellixItemHandPocketed = 5,
};
std::string PellixLogName(PellixItemStates value);

enum PellixFeedSources : int32_t {
    FeedSourceUnknown = -1,
    FeedSourceMainHopper = 0,
    FeedSourceMergeHopper = 1,
    FeedSourceManualDrop = 2,
    FeedSourceCardScanner = 3,
    FeedSourceAlternateScanner = 4,
    FeedSourceCardMSR = 5,
};
std::string PellixLogName(PellixFeedSources value);

enum PellixFeedingStoppedReasons : int32_t {
    UnknownFeedingStoppedReason = -1,
    FeedRequestFinished = 0,
    MainHopperEmpty = 1,
    MergeHopperEmpty = 2,
    ManualDropEmpty = 3,
    FeedStopRequested = 4,
    ClearTrackRequested = 5,
    BlackBandItemDetected = 6,
    EndOfLogicalMicrofilmRoll = 7,
    ExceptionDetected = 8,
};
std::string PellixLogName(PellixFeedingStoppedReasons value);

enum PellixSides : int32_t {
    TransportFront = 0,
    TransportRear = 1,
};
std::string PellixLogName(PellixSides value);

enum PellixLocations : int32_t {
    LocationUpstream = 0,
    LocationDownstream = 1,
};
std::string PellixLogName(PellixLocations value);

enum PellixBlipTypes : int32_t {
    TransportNoBlip = 0,
    TransportItemBlip = 1,
    TransportBatchBlip = 2,
};
std::string PellixLogName(PellixBlipTypes value);

enum PellixFeedModes : int32_t {
    TransportFeedModeNormal = 0,
    TransportFeedModeReadAndKey = 1,
};
std::string PellixLogName(PellixFeedModes value);

enum PellixImageColorTypes : int32_t {
    ImageColorTypeUnknown = -1,
    ImageColorTypeBitonal = 0,
    ImageColorTypeGrayscale = 1,
    ImageColorTypeColor = 2,
    ImageColorTypeUltraviolet = 3,
    ImageColorTypeBitonalUV = 4,
    ImageColorTypeGrayscaleUV = 5,
};
std::string PellixLogName(PellixImageColorTypes value);

enum PellixExceptionTypes : int32_t {
    TransportExceptionUnknown = -1,
    TransportExceptionNone = 0,
    TransportExceptionJam = 1,
    TransportExceptionLatePocket = 2,
    TransportExceptionInternalSoftwareError = 3,
    TransportExceptionPocketFull = 4,
    TransportExceptionTransportOffLine = 5,
    TransportExceptionImageSubsystemDead = 6,
    TransportExceptionInitializationError = 7,
    TransportExceptionItemsInTrack = 8,
    TransportExceptionDeviceError = 9,
    TransportExceptionFeedError = 10,
    TransportExceptionPrinterError = 11,
    TransportExceptionFeedButtonPressed = 12,
    TransportExceptionWaitingForFeedButton = 13,
    TransportExceptionEndOfMicrofilm = 14,
    TransportExceptionMisfeed = 15,
    TransportExceptionDogEar = 16,
    TransportExceptionMediaEmpty = 17,
    TransportExceptionPrinterInkCartridgeMissing = 18,
    TransportExceptionPrinterInkOut = 19,
    TransportExceptionPrinterInkLow = 20,
    TransportExceptionEndorserInkCartridgeMissing = 21,
    TransportExceptionEndorserInkOut = 22,
    TransportExceptionEndorserInkLow = 23,
    TransportExceptionCoverOpen = 24,
    TransportExceptionEndorserError = 25,
    TransportExceptionDoubleFeed = 26,
    TransportExceptionEndorsementTooLong = 27,
    TransportExceptionItemTooLong = 28,
    TransportExceptionItemLengthError = 29,
    TransportExceptionImageProcessingError = 30,
    TransportExceptionCleaningRequired = 31,
    TransportExceptionCoverClosed = 32,
};
std::string PellixLogName(PellixExceptionTypes value);

enum PellixExceptionDevices : int32_t {
    TransportExceptionDeviceUnknown = -1,
    TransportExceptionDeviceNone = 0,
    TransportExceptionDeviceTransport = 1,
    TransportExceptionDeviceMainHopper = 2,
    TransportExceptionDeviceMergeHopper = 3,
    TransportExceptionDeviceManualDrop = 4,
    TransportExceptionDeviceMicrReader = 5,
    TransportExceptionDeviceOcrReader = 6,
    TransportExceptionDeviceIcrReader = 7,
    TransportExceptionDeviceViewWindow = 8,
    TransportExceptionDeviceMicrEncoder = 9,
    TransportExceptionDeviceMicrVerifier = 10,
    TransportExceptionDeviceFrontEndorser = 11,
    TransportExceptionDeviceRearEndorser = 12,
    TransportExceptionDeviceFrontStamp = 13,
    TransportExceptionDeviceRearStamp = 14,
    TransportExceptionDeviceMicrofilmer = 15,
    TransportExceptionDeviceFrontImageCamera = 16,
    TransportExceptionDeviceRearImageCamera = 17,
    TransportExceptionDeviceJournalPrinter = 18,
    TransportExceptionDevicePocketPrinter = 19,
    TransportExceptionDeviceImageFileSet = 20,
    TransportExceptionDeviceImageCameraController = 21,
    TransportExceptionDevicePocket = 22,
};
std::string PellixLogName(PellixExceptionDevices value);

enum PellixButtonTypes : int32_t {
    ButtonType_Unknown = 0,
    ButtonType_Start = 1,
    ButtonType_Stop = 2,
    ButtonType_StartStop = 3,
};
std::string PellixLogName(PellixButtonTypes value);

enum PellixEndorseMode : int32_t {
    EndorseModeOEM_Batch = 1,
    EndorseModeCurrentItem = 2,
    EndorseModeNextItem = 3,
};
std::string PellixLogName(PellixEndorseMode value);

enum PellixCleaningModes : int32_t {
    CleaningModeUnknown = 0,
    PellixCleaningMode = 1,
    OEMCleaningMode = 2,
};
std::string PellixLogName(PellixCleaningModes value);
