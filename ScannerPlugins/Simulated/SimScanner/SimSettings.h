#pragma once
// What the simulated scanner is told by its settings file (SimDevice.ini).

#include <string>
#include <vector>

struct SimSettings {
    // The largest values taken: the serial numbers of a whole hopper stay within an int, and so
    // does every sum the device and its pictures make of them.
    static constexpr int MaxItemsInHopper = 1000000;
    static constexpr int MaxSerialStart = 999999999;
    static constexpr size_t MaxTextLength = 64;

    std::string serialNumber = "SIM0000001";
    std::string model = "SimScanner SC-2";
    int itemsInHopper = 500;
    int feedIntervalMs = 20;
    int pocketDecisionTimeoutMs = 10000;
    int pocketCount = 3;
    int rejectPocket = 1;
    std::string codeLineTemplate = "c{serial}c d021000021d 123456789c";
    int serialStart = 1001;
    int jamAtItem = 0;
    int doubleFeedAtItem = 0;
    int disconnectAtItem = 0;

    // What Read corrected: one line per value it could not take as written.
    std::vector<std::string> corrections;

    // Reads the file; missing keys keep their defaults, numbers out of range are brought into it,
    // and texts longer than MaxTextLength keep their defaults.
    static SimSettings Read(const std::string& path);
    // The code line of the document with that serial number.
    std::string CodeLine(int serial) const;
};
