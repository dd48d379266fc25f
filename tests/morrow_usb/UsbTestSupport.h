#pragma once
// The transport and the simulated MR-T4 as a test loads them: both by dlopen from the build's
// Morrow drivers folder, with the debug log in a folder of the test's own.

#include "IMrlUSBLinux.h"
#include "MRT4Sim.h"

#include <string>
#include <vector>

struct MrlUsbLibrary {
    void* transport = nullptr;
    void* sim = nullptr;
    CreateMrlUSB2Fn create2 = nullptr;
    long (*create)(IMrlUSBLinux2**) = nullptr;
    long (*createEnum)(IMrlEnumScanner**) = nullptr;
    const char* (*version)() = nullptr;
    void (*logMode)(long) = nullptr;

    int (*attach)(const MRT4SimConfig*) = nullptr;
    void (*detach)() = nullptr;
    void (*defaultConfig)(MRT4SimConfig*) = nullptr;
    int (*addFault)(const MRT4SimFault*) = nullptr;
    void (*clearFaults)() = nullptr;
    int (*logCount)() = nullptr;
    int (*logEntry)(int, MRT4SimLogEntry*) = nullptr;
    void (*clearLog)() = nullptr;
    int (*lastWrite)(uint8_t*, int) = nullptr;
    int (*openHandles)() = nullptr;
    int (*loadScenario)(const char*, char*, int) = nullptr;
    int (*addDocument)(const MRT4SimDocument*) = nullptr;
    int (*hopperCount)() = nullptr;
    int (*pocketCount)() = nullptr;

    // Loads both with the settings of a simulated run (sim = false: the libusb default), the
    // simulator reading `scenario` as its scenario file when one is given.
    static MrlUsbLibrary& Get(bool sim = true, const char* scenario = nullptr);

    std::vector<MRT4SimLogEntry> Requests() const;
    // Puts `count` documents into the hopper, each with a code line of its own number; the one
    // numbered `faultAt` (from 1) carries `fault`. False when the simulator refuses one.
    bool AddDocuments(int count, int faultAt = 0, int fault = 0) const;
    // The text of the transport's debug log.
    std::string LogText() const;
    void ClearLogText() const;
    std::string debugDir;
    std::string driversDir; // the build's Morrow drivers folder
};
