#pragma once
// How a driver exception reaches the core: its severity, the core's exception type and device,
// the device maker's own error behind it, and the /Exception document that carries them.

#include "ExceptionMessages.h"
#include "SorterErrors.h"

#include <cstdint>
#include <string>

namespace TolvanPlugin {

struct ExceptionChoice {
    int severity = 3;
    int32_t type = 1;   // PellixExceptionTypes
    int32_t device = 1; // PellixExceptionDevices
    // A disconnection: when it ends, the plug-in asks the core to disconnect it.
    bool disconnect = false;
};

ExceptionChoice ChooseException(int32_t driverException);

struct OemError {
    std::string name;
    uint32_t number = 0;
};

// A pending sorter error is named by the family's sorter word; any other device error by itself.
OemError GetOemError(SorterFamily family, int32_t lastDeviceError, uint32_t lastSorterError);

// The /Exception document; every value goes in as the text it is.
std::string BuildExceptionDocument(const ExceptionChoice& choice, const ExceptionText& text, const OemError& oem);

// The fixed document for a track that cannot be freed, with the texts of the message file.
std::string BuildUnableToFreeTrackDocument(const std::string& messageFile);

// "Transport" and the type's name for 0 to 27, else "TransportExceptionUnknown (<n>)".
std::string GetExceptionTypeString(int32_t type);

} // namespace TolvanPlugin
