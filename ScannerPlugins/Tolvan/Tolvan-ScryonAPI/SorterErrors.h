#pragma once
// The plug-in's own kinds of device failure, their name texts, and the decoders that turn a
// sorter error word of each scanner family into one of them.

#include <cstdint>
#include <string>

class TolvanAPI;

namespace TolvanPlugin {

// Stored, compared and logged as numbers: the values are fixed.
enum DriverExceptions : int32_t {
    DriverExceptionUnknown = -1,
    DriverExceptionNone = 0,
    DriverExceptionDocumentLost = 1,
    DriverExceptionJam = 2,
    DriverExceptionDoubleFeed = 3,
    DriverExceptionFreeTrack = 4,
    DriverExceptionImageCompression = 5,
    DriverExceptionFeedFailure = 6,
    DriverExceptionPrinterError = 7,
    DriverExceptionTooLateTooPocket = 8,
    DriverExceptionSoftwareOverload = 9,
    DriverExceptionDisconnected = 10,
    DriverExceptionDisconnectedFeeding = 11,
    DriverExceptionDocumentLostCover = 12,
    DriverExceptionCoverOpen = 13,
    DriverExceptionPocketFull = 14,
    DriverExceptionMissingFranking = 15,
    DriverExceptionFrankingFailed = 16,
    DriverExceptionEndorsementTooLong = 17,
    DriverExceptionCartridgeMissing = 18,
    DriverExceptionDocFormat = 19,
    DriverExceptionMultipleFeed = 20,
    DriverExceptionExtendedParameter = 22,
    DriverExceptionSorterErrorPending = 23,
    DriverExceptionDoubleFeedSelfTestFailed = 24,
};

// The name that the exception document and the message file use; "(exception unknown)" for every
// value without one of its own.
const char* GetDriverExceptionString(int32_t value);

// The sorter word's layout and codes differ per family.
enum class SorterFamily { QMark, WQMark, Halvo, Sx };

// Reads the device's sorter error word and decodes it. A failed read is a jam, a zero word no
// exception; any other word is stored in `lastSorterError`.
DriverExceptions DecodeSorterError(SorterFamily family, TolvanAPI* api, uint32_t xptId, uint32_t& lastSorterError);
// The decoding alone, for a word read already.
DriverExceptions SorterWordException(SorterFamily family, uint32_t word);

// The answer of the pass-through "GetSorterError" for a word read: the Q:Mark group names byte 2,
// the others byte 1; an empty text outside the tables.
std::string SorterErrorAnswer(bool qmarkGroup, uint32_t word);

} // namespace TolvanPlugin
