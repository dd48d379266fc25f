#pragma once
// The smaller pieces around the one-call scan: the ultraviolet image of the last item, the virtual
// endorsement set-up store and the zone merges and turn of the special documents.

#include "KeldMemImage.h"

#include <cstdint>

namespace brm {

// 1 while the ultraviolet buffer holds the image of the last item.
extern int iUltravioletOfLastItem;

int BRMScanUVLocal(char* name, KELDMemImage* memory, long* size, int mode);

struct VirtualEndorsementRecord {
    char text[256];
    char name[128];
    uint64_t sides;
    int32_t values[12];
};
extern VirtualEndorsementRecord stVirtualFront;
extern VirtualEndorsementRecord stVirtualBack;
int BRMScanVirtualEndorsement(const char* text, unsigned reserved, unsigned sides, const int values[12],
                              const char* name);

int BRMScanMergeBWBuffers(KELDMemImage* target, const KELDMemImage* source, int left, int top, int right,
                          int bottom);
int BRMScanMergeWhiteZone(const KELDMemImage* grey, KELDMemImage* bitonal, int left, int top, int right, int bottom,
                          int contrast, int options);
void BRMScanRotate180(KELDMemImage* image);

} // namespace brm
