#pragma once
// The MR-T4 road as an application runs it: a copy of libPellix.so with the Morrow bundle installed
// as shipped, its drivers folder holding the real plug-in core, the stand-in scanner driver, the
// real transport, the simulated MR-T4 and the real pipeline, on a short time scale. The test
// scripts the simulator through its own exports.

#include "CoreRunFixture.h"
#include "MRT4Sim.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace pellix::test::morrow {

// The simulator's exports, from the copy in the drivers folder the transport loads.
struct Sim {
    void* handle = nullptr;
    int (*attach)(const MRT4SimConfig*) = nullptr;
    void (*detach)() = nullptr;
    int (*addDocument)(const MRT4SimDocument*) = nullptr;
    int (*addFault)(const MRT4SimFault*) = nullptr;
    int (*pocketCount)() = nullptr;
    int (*hopperCount)() = nullptr;
    int (*openHandles)() = nullptr;
    int (*logCount)() = nullptr;
    int (*logEntry)(int, MRT4SimLogEntry*) = nullptr;
    int (*lastWrite)(uint8_t*, int) = nullptr;
    int (*printedText)(int, char*, int) = nullptr;
    void (*clearLog)() = nullptr;
    void (*clearFaults)() = nullptr;

    // What the endorser printed on the `document`-th document fed (0 the first).
    std::string Printed(int document) const;
    // Until `count` documents lie in the pocket (the driver pockets a document when it moves on to
    // the next or ends its scan, which can come after the batch was reported as done); bounded.
    bool WaitForPocketCount(int count) const;

    // The opcodes of the command blocks the device got, in order.
    std::vector<int> Commands() const;
};

class MorrowRoadRun : public CoreRunTest {
protected:
    MorrowRoadRun() : CoreRunTest("PxMrt4", true) {}
    void SetUp() override;
    void TearDown() override;

    // Lays out the installation (without the plug-in core when `withCore` is false), binds the
    // simulator, puts the MR-T4 on the bus unless `attach` is false, and loads the library. With
    // `scripted` false the simulator is left as it is, for its scenario file to set it up at its
    // first use.
    void Install(bool withCore = true, bool attach = true, bool scripted = true);
    // `count` personal checks, the one at `faultAt` meeting `fault` when it is fed.
    void Documents(int count, int faultAt = 0, int fault = 0, int first = 1);
    // The code line of document `i` as the plug-in writes it.
    static std::string Translated(int i);
    // Section, key, value.
    using Options = std::vector<std::array<const char*, 3>>;
    // Start-up, the generic and the driver options given, and ReadyToFeed.
    void Start(const Options& generic, const Options& driver = {});
    // Imaging with the image kinds named (NeedFrontImage1, ...), and the code line unless `micr` is false.
    static Options Wanted(const std::vector<const char*>& keys, bool micr = true);
    // ShutDown answering 0 within a second, the library shut down and no more threads left than the
    // `threads` counted before the road started (BaselineThreadCount).
    void ShutDownWhole(size_t threads);

    std::filesystem::path m_Tmp;
    std::filesystem::path m_Bundle;
    Sim sim;
};

} // namespace pellix::test::morrow
