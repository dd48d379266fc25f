#pragma once
// Special documents in the one-call scan: the exports that fill the list, the code-line lookup, and
// the processing that makes a matching item's front bitonal image by the entry's own rules.

#include "KeldMemImage.h"
#include "Special.h"

extern "C" {
int BRMScanSetSpecialDocumentEx(int count, int index, char* routing, char* account, int threshold,
                                int minimum, int contrast, int options, int secondThreshold,
                                int secondContrast, int leftEdge, int topEdge, int rightEdge, int bottomEdge);
int BRMScanSetSpecialDocument(int count, int index, char* routing, char* account, int threshold, int minimum,
                              int contrast, int options);
}

namespace brm {

// Index (from 0) of the first entry matching the code line, or -1.
int BRMScanExpectFind(const char* codeLine);

} // namespace brm

namespace brm::scan {

// Entries in the list.
int SpecialEntryCount();
// The entry at `index` (false when there is none).
bool SpecialEntry(int index, SpecialDocumentEntry* entry);

// The refusal code of the entry matching `codeLine` (-236 to -240, the last set bit in that order
// winning), or 0 when none matches or the entry has no reject bit.
int SpecialRejectCode(const char* codeLine);

// How the one-call scan ends an item once its front image is done: joins the workers, takes over
// their results, runs the second pass and the endorsement report, logs the item.
struct ItemEnding {
    int joinTag = 5; // of "Join threads %d" for a normal ending
    const char* secondPassTrace = "Two MICR Mode--3";
    int overrideState = 0;
    const char* magnetic = nullptr;                // magnetic line for the second pass
    const SpecialDocumentEntry* special = nullptr; // logged after the item when given
    char* codeLine = nullptr;
    int* quality = nullptr;
    int* contrast = nullptr;
    int* status = nullptr;
};

struct ItemHooks {
    // Reports a failing step (remote-monitor log, two-pass reset), joins the workers; returns it.
    int (*failItem)(int result) = nullptr;
    // The double-feed ending (-217) or the normal one (0 or a worker's result).
    int (*endItem)(const ItemEnding& ending) = nullptr;
    // The zone merges of the second image.
    int (*mergeBWBuffers)(KELDMemImage* target, KELDMemImage* source, int left, int top, int right,
                          int bottom) = nullptr;
    int (*mergeWhiteZone)(KELDMemImage* grey, KELDMemImage* bitonal, int left, int top, int right, int bottom,
                          int contrast, int options) = nullptr;
};
// Set by the one-call scan; without it a failure is returned as it is, an ending answers -217 for
// a double feed processed anyway, else 0, and a merge leaves the first image as it is.
void SetItemHooks(const ItemHooks& hooks);

// Makes the front bitonal image of a special document by entry `index`, checks and scores it and
// ends the item. Result as for the one-call scan: 0, -217 or a negative code.
int SpecialDocumentProcessing(int index, int overrideState, int geometryPenalty, char* frontBitonal,
                              char* magnetic, char* codeLineOut, char* deviceCodeLine, int* quality,
                              int* contrast, int* status);

} // namespace brm::scan
