#pragma once
// libPellix as an application sees it: loaded at run time by its file name ("libPellix.so", found
// through the test program's run path) and every export resolved by name.

#include "PellixDLL/PellixAPI.h"
#include "PellixExports.h"
#include "RingReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellix::test {

// Loads the library (once per process; it is never unloaded) and resolves every export. Names that
// could not be resolved are listed in `missing`.
void* LoadPellix(PellixFunctions& functions, std::vector<std::string>& missing);

// A test in its own HOME whose logging ini names a ring of its own (1000 records of 256 bytes);
// the library is loaded, or, when an earlier test of this process loaded it, its API object is
// made afresh so that it reads this HOME.
class PellixLibraryTest : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Extra [Logging] lines for the logging ini, written before the library is loaded.
    virtual std::string ExtraLoggingSettings() const { return {}; }

    // The core ring's printed lines now.
    std::vector<std::string> RingLines() const;
    std::string RingText() const;
    // Empties the core ring (its position stays).
    void ClearRing() const;
    // A symbol the loaded library exports besides the Pellix_ functions, or null.
    void* Symbol(const char* name) const;
    // Runs `body` in a process of its own, for what the library keeps for the process; that
    // process then removes its ring and HOME, as the end of a test does.
    void InAProcessOfItsOwn(const std::function<void()>& body);

    PellixFunctions px;
    std::string m_RingName;
    void* m_Library = nullptr;
};

// The names of the return codes 0 to 17, by code.
inline constexpr const char* ReturnCodeNames[] = {"PellixReturn_Success",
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
                                                  "PellixReturn_RequestNotAllowedInEvent"};

// The text of a buffer result.
inline std::string BufferText(const std::vector<char>& buffer) {
    return std::string(buffer.data());
}

} // namespace pellix::test

namespace pellix::test {

// One call of an export with harmless arguments (null out-pointers, a small buffer).
struct ExportCall {
    std::string name;
    std::function<long()> call;
};
// Every export but Pellix_DLLStartUp and Pellix_DLLShutDown.
std::vector<ExportCall> EveryOtherExportCall(const PellixFunctions& px);

} // namespace pellix::test
