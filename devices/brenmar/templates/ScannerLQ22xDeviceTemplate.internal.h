#pragma once
// Test access to the 22x template's host-side steps that work on data only a transfer brings
// (the status record, the scanned lines); the 22x never opens a device here.

#include "ScannerLQ22xDeviceTemplate.h"

struct Lq22xTestAccess {
    // The status words GetStatus reports for the record held now.
    static void StatusWords(ScannerLQ22xDeviceTemplate& t, unsigned* status, unsigned* errors) {
        t.StatusWords(status, errors);
    }
    // The line buffer, allocated and cleared, for scanned lines a test lays out itself.
    static uint8_t* Lines(ScannerLQ22xDeviceTemplate& t) {
        if (t.lineBuffer == nullptr)
            t.lineBuffer = new uint8_t[ScannerLQ22xDeviceTemplate::kLineBuffer]();
        return t.lineBuffer;
    }
    // The counts of the status record held now taken as those of a read.
    static void KeepCounts(ScannerLQ22xDeviceTemplate& t) { t.readCounts = t.CountsOfStatus(); }
};
