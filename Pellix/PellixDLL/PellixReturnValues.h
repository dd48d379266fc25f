#pragma once
// Result codes of the exported functions, with the names that the code-to-text export and every
// exit record of call logging give them, and the copy of a text result into the caller's buffer.

#include <string>

enum PellixReturnValues {
    PellixReturn_Success = 0,
    PellixReturn_UnexpectedFailure = 1,
    PellixReturn_RequestNotAllowedInCurrentState = 2,
    PellixReturn_InvalidMsgWindow = 3,
    PellixReturn_MsgIdIsTooLow = 4,
    PellixReturn_TargetMemoryIsTooSmall = 5,
    PellixReturn_TargetMemoryIsNotWritable = 6,
    PellixReturn_NoCurrentItem = 7,
    PellixReturn_RequestOutOfRange = 8,
    PellixReturn_FeatureNotEnabled = 9,
    PellixReturn_TextTooLong = 10,
    PellixReturn_UnableToSetProperty = 11,
    PellixReturn_ErrorWritingToFile = 12,
    PellixReturn_NoItemSuspended = 13,
    PellixReturn_ImageNotAvailable = 14,
    PellixReturn_ErrorAccessingLogMemory = 15,
    PellixReturn_NotInitialized = 16,
    PellixReturn_RequestNotAllowedInEvent = 17,
};

// The name of a code, or null for a value outside 0..17.
const char* PellixReturnValueName(long long code);

// Log name: the code's name, or "Unknown value : " and the number.
std::string PellixLogName(PellixReturnValues code);

// Copies a result text into the caller's buffer, zeroing the whole buffer first: 6 for a null
// buffer, 5 when the text and its terminating zero do not fit (the text is then cut), else 0.
long CopyStrToRetBuffer(const std::string& text, char* buffer, long length);
