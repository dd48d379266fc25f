#pragma once
// The scanner's status and error words as the KELD layer reads them: one reading turned into a
// result code, one poll of the item read cycle, and the raw words for the parameter interface.

#include "StatusConversion.h"

namespace brm {

// Status word bits.
constexpr unsigned kStatusPowerOn = 0x2;
constexpr unsigned kStatusDocumentInTrack = 0x4;
constexpr unsigned kStatusNoEarlyScan = 0x8;
constexpr unsigned kStatusFeederLoaded = 0x10;
constexpr unsigned kStatusPhotoSync = 0x20;
constexpr unsigned kStatusInkJetHead = 0x40;
constexpr unsigned kStatusScanEnabled = 0x80;
constexpr unsigned kStatusHoldEarlyScan = 0x400;
constexpr unsigned kStatusCodeLineReady = 0x100000;
constexpr unsigned kStatusFrontReady = 0x200000;
constexpr unsigned kStatusRearReady = 0x400000;
constexpr unsigned kStatusNextItemReady = 0x1000000;

// Error word bits.
constexpr unsigned kErrorWord614 = 0x001;
constexpr unsigned kErrorFeeding = 0x002;
constexpr unsigned kErrorTooLong = 0x004;
constexpr unsigned kErrorDoubleFeed = 0x040;
constexpr unsigned kErrorJam = 0x080;
constexpr unsigned kErrorFranker = 0x100;

// One reading of both words; a failed read leaves them 0.
struct StatusWords {
    int read = 0;
    unsigned status = 0;
    unsigned errors = 0;
    bool Empty() const { return status == 0 && errors == 0; }
};
StatusWords ReadStatusWords(int connection);
// Until parameter 139 ms have passed: a read every 10 ms, ending at the first that succeeds with a
// non-zero word. Starts from `words`, the reading that was empty or failed.
StatusWords WaitForStatusWords(int connection, StatusWords words);

int funcGetStatus(int connection);
void StatusChange(int kind, int data);
int funcLQ200GetStatus();
int funcLQ200GetOperatingMode();
int BatchPrintString(int flag);

// Parameter 181's sleep, two error clears, the synchronisation count and the double-feed state.
void ClearDeviceErrors(int connection);
// The result code of the first error bit that has one (0x001, 0x002, 0x004, 0x040 unless double
// feeds are only recorded, 0x080), or 0.
int ErrorWordResult(unsigned errors);

} // namespace brm
