// The steps a line getter is made of, shared by the strip scan and the line completion.
#pragma once

#include "SegNodeAccess.h"

namespace glyvon {

struct LineSteps {
    bool project;  // the row (column) test ORs into the scan buffer
    bool slant;    // the scan buffer is `slant_projection`, copied into `projection` per strip
};

struct ScanContext {
    BlockInfo* block;
    LineSteps steps;
    uint8_t* scanBuffer;  // null when the getter does not project
    bool vertical;
};

inline int roundUp4(int v) { return (v + 3) & ~3; }
// Bytes of a row (column) projection of the text rectangle.
int rowProjectionSize(const SegRect& r);
int columnProjectionSize(const SegRect& r);
// The column search record, set up on the block's first line request.
void prepareLineWork(BlockInfo* b);

int stripPartBytes(const ScanContext& s, const StripInfo& st);
void clearPart(const ScanContext& s, const StripInfo& st, uint8_t* buffer);
// Row (horizontal) or column (vertical) test of one strip; ORs into the scan buffer when projecting.
bool testLine(const ScanContext& s, const StripInfo& st, int at);
void copyStrip(const ScanContext& s, StripInfo& st);
int64_t slantShift(const BlockInfo* b, int64_t d);

// Line completion across the strips of an assembled line: 0, or -1 when no strip stays.
int moreProj(const ScanContext& s);

}  // namespace glyvon
