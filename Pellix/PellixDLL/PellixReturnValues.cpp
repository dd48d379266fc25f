#include "PellixDLL/PellixReturnValues.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const ReturnValueNames[] = {
    "PellixReturn_Success",
    "PellixReturn_UnexpectedFailure",
    "PellixReturn_RequestNotAllowedInCurrentState",
    "PellixReturn_InvalidMsgWindow",
    "PellixReturn_MsgIdIsTooLow",
    "PellixReturn_TargetMemoryIsTooSmall",
    "PellixReturn_TargetMemoryIsNotWritable",
    "PellixReturn_NoCurrentItem",
    "PellixReturn_RequestOutOfRange",
    "PellixReturn_FeatureNotEnabled",
    "PellixReturn_TextTooLong",
    "PellixReturn_UnableToSetProperty",
    "PellixReturn_ErrorWritingToFile",
    "PellixReturn_NoItemSuspended",
    "PellixReturn_ImageNotAvailable",
    "PellixReturn_ErrorAccessingLogMemory",
    "PellixReturn_NotInitialized",
    "PellixReturn_RequestNotAllowedInEvent",
};
constexpr long long ReturnValueCount = sizeof(ReturnValueNames) / sizeof(ReturnValueNames[0]);
} // namespace

const char* PellixReturnValueName(long long code) {
    return code >= 0 && code < ReturnValueCount ? ReturnValueNames[code] : nullptr;
}

std::string PellixLogName(PellixReturnValues code) {
    if (const char* name = PellixReturnValueName(code))
        return name;
    return "Unknown value : " + std::to_string(static_cast<long long>(code));
}

long CopyStrToRetBuffer(const std::string& text, char* buffer, long length) {
    if (buffer == nullptr)
        return PellixReturn_TargetMemoryIsNotWritable;
    if (length < 1)
        return PellixReturn_TargetMemoryIsTooSmall;
    std::memset(buffer, 0, static_cast<size_t>(length));
    size_t count = std::min(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text.data(), count);
    return text.size() + 1 > static_cast<size_t>(length) ? PellixReturn_TargetMemoryIsTooSmall
                                                         : PellixReturn_Success;
}
