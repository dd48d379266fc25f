// Split rectangles, their slopes and the line histograms of the alternative-cutting path. In that
// path the split header takes the place of the strip records right after the block header, the
// connected rectangles follow it in the area, and the tables lie in the block's work buffer.
#pragma once

#include "GlyvonSeg.h"

extern "C" {

#pragma pack(push, 4)

// (first, end) of an inked run across the lines; end is the first position past it.
struct SplitRun {
    int32_t first;
    int32_t end;
};

struct SplitBoundary {
    int16_t at;
    int32_t run_count;
    SplitRun* run_list;
};

struct SplitRect {
    int32_t x, y, width, height;
    int16_t plateau_low, plateau_high;
    int16_t range_low, range_high;
    int16_t shift;
    int16_t grade;
};

struct HistRow {
    int16_t gap_start;
    int16_t gap_length;
    uint16_t total;
    uint16_t black;
    int16_t longest_start;
    int16_t longest;
    int16_t second_start;
    int16_t second;
    uint16_t section_black[12];
};

struct HistBand {
    int16_t first;
    int16_t last;
    int16_t length;
    uint8_t work[12];
};

struct ConnectedSplit {
    int16_t drift;
    int16_t span;
    int16_t edge_drift;
    int16_t first;
    int16_t last;
    int16_t bytes;
    int16_t band;
    uint8_t members;
    uint8_t first_split;
    uint8_t joined;
    SegRect rect;
    // kept by the histogram line extraction
    int16_t drift_offset;
    int16_t extent;
    int16_t band_count;
    HistBand* bands;
    HistRow* histogram;
    uint8_t first_mask;
    uint8_t last_mask;
    int16_t section_count;
    int16_t section_size;
    int16_t section_end[10];
    int16_t section_pixels[12];
};

// The per-rectangle records in the work buffer.
struct SplitRectTable {
    HistRow* histogram;
    HistBand* bands;
    int32_t band_count;
    int32_t reserved;
};

struct SplitInfo {
    uint8_t direction;
    int16_t count;
    int16_t run_total;
    SplitRun* runs;
    SplitBoundary* boundaries;
    SplitRect* splits;
    ConnectedSplit* connected;
    uint64_t work_size;
    int16_t split_width;
    int16_t sample_width;
    SplitRectTable* rect_tables;
};

#pragma pack(pop)

GLYVON_LOCAL int OCRSplitRect(BlockInfo* block);
GLYVON_LOCAL int hvGetSplitCount(int first, int end, SplitInfo* info, int resolution);
GLYVON_LOCAL void hvGetSlope(SplitInfo* info);
GLYVON_LOCAL void GetSlopeData(const int32_t* histogram, SplitRect* out);
GLYVON_LOCAL int Check_Connect(const SplitRect* a, const SplitRect* b);
GLYVON_LOCAL void hvConnectKariSplitRect(SplitInfo* info);

}  // extern "C"

constexpr uint64_t kSplitInfoAt = 264;
constexpr uint64_t kConnectedAt = 352;
static_assert(sizeof(SplitRun) == 8 && sizeof(SplitBoundary) == 16 && sizeof(SplitRect) == 28);
static_assert(sizeof(HistRow) == 40 && sizeof(HistBand) == 18);
static_assert(sizeof(ConnectedSplit) == 112 && offsetof(ConnectedSplit, rect) == 20 &&
              offsetof(ConnectedSplit, drift_offset) == 36 && offsetof(ConnectedSplit, bands) == 44 &&
              offsetof(ConnectedSplit, histogram) == 52 && offsetof(ConnectedSplit, section_end) == 66 &&
              offsetof(ConnectedSplit, section_pixels) == 86);
static_assert(sizeof(SplitRectTable) == 24);
static_assert(kSplitInfoAt + sizeof(SplitInfo) <= kConnectedAt);

inline SplitInfo* segSplitInfo(BlockInfo* b) {
    return reinterpret_cast<SplitInfo*>(reinterpret_cast<uint8_t*>(b) + kSplitInfoAt);
}
inline ConnectedSplit* segConnected(BlockInfo* b) {
    return reinterpret_cast<ConnectedSplit*>(reinterpret_cast<uint8_t*>(b) + kConnectedAt);
}

// The block's strip records hold the split header (set when a block is opened for the
// alternative-cutting path, until the area is set up again), and whether its connected
// rectangles were consumed by the histogram line extraction.
inline bool segSplitLayout(const BlockInfo* b) { return b->reserved0[0] != 0; }
inline bool segSplitConsumed(const BlockInfo* b) { return b->reserved0[1] != 0; }

extern "C" {

GLYVON_LOCAL extern const uint8_t MaskDataL[8];
GLYVON_LOCAL extern const uint8_t MaskDataR[8];
GLYVON_LOCAL extern const uint8_t MaskDataByte[16];

GLYVON_LOCAL void OCRSeg_SetRunLength(HistRow* row);
GLYVON_LOCAL void MakeHistgramData(HistRow* row, int black, int position, int section);
GLYVON_LOCAL LineInfo* OCRGetLineHistgram(BlockInfo* block);
GLYVON_LOCAL int OCRSeg_MakeLineProject_H(BlockInfo* block, LineInfo* line);
GLYVON_LOCAL int OCRSeg_MakeLineProject_V(BlockInfo* block, LineInfo* line);

}  // extern "C"
