// Driver exception names and the sorter error words of the Q:Mark, WQ:Mark, Scryon Halvo and
// Scryon X families.

#include "SorterErrors.h"

#include "OEM-API/TolvanAPIWrapper.h"
#include "PluginLogging.h"

#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

namespace TolvanPlugin {

const char* GetDriverExceptionString(int32_t value) {
    static const char* const Names[] = {
        "ExceptionNone",
        "ExceptionDocumentLost",
        "ExceptionJam",
        "ExceptionDoubleFeed",
        "ExceptionFreeTrack",
        "ExceptionImageCompression",
        "ExceptionFeedFailure",
        "ExceptionPrinterError",
        "ExceptionTooLateTooPocket",
        "ExceptionSoftwareOverload",
        "ExceptionDisconnected",
        "ExceptionDisconnectedFeeding",
        "ExceptionDocumentLostCover",
        "ExceptionCoverOpen",
        "ExceptionPocketFull",
        "(exception unknown)",
        "ExceptionFrankingFailed",
        "ExceptionEndorsementTooLong",
        "DriverExceptionCartridgeMissing",
        "ExceptionDocFormat - wrong door position",
        "ExceptionMultipleFeed",
        "(exception unknown)",
        "ExceptionExtendedParameter",
        "ExceptionSorterErrorPending",
    };
    const auto index = static_cast<uint32_t>(value);
    return index < sizeof Names / sizeof Names[0] ? Names[index] : "(exception unknown)";
}

namespace {

struct FamilyTexts {
    const char* failure;
    const char* zero;
};

FamilyTexts Texts(SorterFamily family) {
    switch (family) {
    case SorterFamily::QMark:
        return {"QMark API GetSorterError() Failed.", "QMark API GetSorterError() returned 0."};
    case SorterFamily::WQMark:
        return {"WQMark API GetSorterError() Failed.", "WQMark API GetSorterError() returned 0."};
    case SorterFamily::Halvo:
        return {"Halvo API GetSorterError() Failed.", "Halvo API GetSorterError() returned 0."};
    case SorterFamily::Sx:
        break;
    }
    return {"SX API GetSorterError() Failed.", "SX API GetSorterError() returned 0."};
}

uint32_t Byte(uint32_t word, int index) { return (word >> (8 * index)) & 0xFFu; }

DriverExceptions MarkException(uint32_t code, bool colour) {
    static const DriverExceptions Table[] = {
        DriverExceptionFeedFailure, DriverExceptionJam,      DriverExceptionJam,
        DriverExceptionJam,         DriverExceptionFeedFailure, DriverExceptionCoverOpen,
        DriverExceptionMultipleFeed, DriverExceptionDocFormat, DriverExceptionPrinterError,
    };
    const uint32_t codes = colour ? 9 : 7;
    return code >= 1 && code <= codes ? Table[code - 1] : DriverExceptionJam;
}

// The Scryon X and Scryon Halvo transport codes differ in number only.
DriverExceptions TransportException(uint32_t code, uint32_t peripheral, uint32_t docLost, uint32_t freeTrack,
                                    uint32_t doubleFeeding, uint32_t printer) {
    if (code == docLost)
        return peripheral == 14 ? DriverExceptionDocumentLostCover : DriverExceptionDocumentLost;
    if (code == freeTrack)
        return DriverExceptionFreeTrack;
    if (code == doubleFeeding)
        return DriverExceptionDoubleFeed;
    if (code == printer)
        return DriverExceptionEndorsementTooLong;
    return DriverExceptionJam;
}

} // namespace

DriverExceptions SorterWordException(SorterFamily family, uint32_t word) {
    switch (family) {
    case SorterFamily::QMark:
        return MarkException(Byte(word, 2), false);
    case SorterFamily::WQMark:
        return MarkException(Byte(word, 2), true);
    case SorterFamily::Halvo:
        if (Byte(word, 3) != 5)
            return DriverExceptionJam;
        return TransportException(Byte(word, 2), Byte(word, 1), 1, 5, 9, 12);
    case SorterFamily::Sx:
        break;
    }
    return TransportException(Byte(word, 1), Byte(word, 2), 1, 4, 8, 11);
}

DriverExceptions DecodeSorterError(SorterFamily family, TolvanAPI* api, uint32_t xptId, uint32_t& lastSorterError) {
    const FamilyTexts texts = Texts(family);
    DWORD word = 0;
    if (api == nullptr || api->SKAPI_GetSorterError(xptId, &word) == 0) {
        mLog.Log("ERROR: ", texts.failure);
        return DriverExceptionJam;
    }
    if (word == 0) {
        mLog.Log("ERROR: ", texts.zero);
        return DriverExceptionNone;
    }
    lastSorterError = word;
    switch (family) {
    case SorterFamily::QMark:
    case SorterFamily::WQMark:
        mLog.Log("Motor Stall Condition:", Byte(word, 3), " Error Code:", Byte(word, 2), " Pass Index:", Byte(word, 1),
                 " Sensor Index:", Byte(word, 0));
        break;
    case SorterFamily::Halvo:
        mLog.Log(" Error Class:", Byte(word, 3), " Peripheral:", Byte(word, 1), " Error Code:", Byte(word, 2),
                 " Jam Point:", Byte(word, 0));
        break;
    case SorterFamily::Sx: {
        mLog.Log("Error Class:", Byte(word, 3), " Peripheral:", Byte(word, 2), " Error Code:", Byte(word, 1),
                 " Jam Point:", Byte(word, 0));
        // Only for the binding's log of the device's own text.
        char text[256];
        std::memset(text, 0, sizeof text);
        api->SKAPI_GetSorterErrorString(xptId, text, sizeof text);
        break;
    }
    }
    return SorterWordException(family, word);
}

std::string SorterErrorAnswer(bool qmarkGroup, uint32_t word) {
    if (word == 0)
        return "ERR_NONE - 0";
    if (qmarkGroup) {
        static const char* const Classes[] = {"ERR_FEED_FAILURE",  "ERR_DOC_LOST",     "ERR_DOC_TOO_SHORT",
                                              "ERR_DOC_TOO_LONG",  "ERR_BUSY_TRACK",   "ERR_SCANNER_FLIP",
                                              "ERR_MULTIPLE_FEED", "ERR_DOC_FORMAT",   "ERR_PRINTER"};
        const uint32_t errorClass = Byte(word, 2);
        if (errorClass < 1 || errorClass > 9)
            return std::string();
        return std::string(Classes[errorClass - 1]) + " - " + std::to_string(errorClass);
    }
    static const char* const Modules[] = {"ERR_DOC_LOST",       "ERR_DOC_LENGTH", "ERR_DOC_FEED",    "ERR_FREE_TRACK",
                                          "ERR_DOC_DEST",       "ERR_FULL_POCKET", "ERR_OPEN_POCKET", "ERR_DOUBLE_FEEDING",
                                          "ERR_DEFAULT_POCKET", "ERR_BUSY_PHOTO", "ERR_PRINTER",     "ERR_IMAGE",
                                          "ERR_BUFFER_BUSY"};
    const uint32_t module = Byte(word, 1);
    if (module < 1 || module > 13)
        return std::string();
    const char* name = module == 1 && Byte(word, 2) == 14 ? "ERR_OPENED_COVER" : Modules[module - 1];
    return std::string(name) + " - " + std::to_string(module);
}

} // namespace TolvanPlugin
