#pragma once
// What the simulated scanner is told by its settings file (SimDevice.ini).

#include <string>

struct SimSettings {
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

    // Reads the file; missing keys keep their defaults, values out of range are corrected.
    static SimSettings Read(const std::string& path);
    // The code line of the document with that serial number.
    std::string CodeLine(int serial) const;
};
