#pragma once
// Constant texts for the values of the interface's enumerations. The texts live as long as the
// library and are never null; the state and item-state texts reach the application and plug-ins.

#include "PellixConstants.h"

class PellixConstantsToString {
public:
    PellixConstantsToString() = default;

    static const char* TransportStateToString(PellixTransportStates value);
    static const char* ItemStatesToString(PellixItemStates value);
    static const char* FeedSourceToString(PellixFeedSources value);
    static const char* FeedingStoppedReasonsToString(PellixFeedingStoppedReasons value);
    static const char* SideToString(PellixSides value);
    static const char* LocationToString(PellixLocations value);
    static const char* BlipTypeToString(PellixBlipTypes value);
    static const char* FeedModeToString(PellixFeedModes value);
    static const char* ImageColorTypeToString(PellixImageColorTypes value);
    static const char* ExceptionTypeToString(PellixExceptionTypes value);
    static const char* ExceptionDeviceToString(PellixExceptionDevices value);
    static const char* ButtonTypeToString(PellixButtonTypes value);
    static const char* EndorseModeToString(PellixEndorseMode value);
    static const char* CleaningModeToString(PellixCleaningModes value);
};
