#pragma once
// The pass-through methods that applications call through the core: the request document is
// parsed, the first method whose name matches (in any letter case) runs, and the answer is the
// request document with "/PassThroughReturn/Return" added. A method of another name gets no answer.

#include <cstdint>
#include <optional>
#include <string>

class TolvanAPI;

namespace TolvanPlugin {

// What the methods need of the plug-in besides the front library.
class PassThroughDevice {
public:
    virtual ~PassThroughDevice() = default;
    // The binding, or null when none is loaded.
    virtual TolvanAPI* Api() = 0;
    virtual uint32_t XptIdOf(const std::string& deviceId) = 0;
    virtual int32_t TypeOf(uint32_t xptId) = 0;
    virtual bool IsQmark(const std::string& deviceId) = 0;
    virtual bool IsWQmark(const std::string& deviceId) = 0;
    virtual bool IsBrevant(const std::string& deviceId) = 0;
    virtual bool IsHalvo(const std::string& deviceId) = 0;
    // The receiver's sorter state; false without a receiver.
    virtual bool SorterState(uint32_t& state) = 0;
    virtual bool TestForTrackFree(const std::string& deviceId) = 0;
    // A copy of an item's snippet (slot 0 to 9) or of its multi-page image buffer: the address of
    // its bytes and their count; false when the item or the data is not there.
    virtual bool Snippet(int64_t itemNumber, int64_t slot, uint32_t xptId, uintptr_t& address, uint64_t& size) = 0;
    virtual bool ItemBuffer(int64_t itemNumber, uint32_t xptId, uintptr_t& address, uint64_t& size) = 0;
    // Stores the feeder's feature read for the device configuration.
    virtual void SetFeederSD(uint32_t value) = 0;
    virtual void LogTolvanAPIError(const std::string& deviceId) = 0;
};

// The answer document for a request, or nothing for a method the plug-in does not know.
std::optional<std::string> AnswerPassThrough(PassThroughDevice& device, const std::string& deviceId,
                                             const std::string& request);

// Reading numbers as the requests carry them: a leading decimal integer, 0 without one.
int64_t LeadingNumber(const std::string& text);

} // namespace TolvanPlugin
