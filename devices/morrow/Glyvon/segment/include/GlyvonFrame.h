// Ruled frames and boxes: rules, vertical rules, cells and the frame pass that turns a row of boxes
// into a line node with one char node per box.
#pragma once

#include "GlyvonSeg.h"

// Frame flags: bits 0-2 the solid switch (1 solid rules), bits 3-6 the frame kind.
enum : int { FrameKindFrame = 0, FrameKindLadder = 8, FrameKindField = 16, FrameKindIndividual = 24 };

// Frame slant before it is measured: level rules.
constexpr double kFrameLevel = 100000000.0;

extern "C" {

struct ProjRun {
    int32_t first_row;
    int32_t last_row;
    int32_t chain;
    ProjRun* next;
    ProjRun* left_link;
    ProjRun* right_link;
};

struct ProjColumn {
    ProjColumn* prev_column;
    ProjColumn* next_column;
    ProjRun* runs;
};

struct PeakRun {
    int32_t first;
    int32_t last;
    int32_t peak;
    PeakRun* next;
};

// Frames of several boxes, their worker, and one box.
GLYVON_API int OCRSeg_LadderFrameArea(BlockInfo* area, int expected_lines, int expected_chars, int flags);
GLYVON_API int OCRSeg_AdjustLadderFrame(BlockInfo* area, int x, int y, int w, int h, int expected_lines,
                                        int expected_chars, int flags);
GLYVON_API int OCRSeg_GetBoxAreaInfo(BlockInfo* area, SegRect* out_rect, int32_t* out_skew);
// The same, also giving the number of cells of the box.
GLYVON_LOCAL int ocrGetBoxAreaCells(BlockInfo* area, SegRect* out_rect, int32_t* out_skew, int32_t* out_cells);

// Width and pitch of a row of boxes.
GLYVON_LOCAL int OCRSeg_FindCharWidthFrame(void* line, const int* counts, const uint8_t* marks, int mark_x0);
GLYVON_LOCAL int OCRSeg_FindCharPitchIndividualFrame(void* line);
GLYVON_LOCAL int hFindChWidFrame(void* line);

// Slant and horizontal rules.
GLYVON_LOCAL ProjColumn* makeprojinfo(const uint8_t* first_byte, int row_bytes, int columns, int rows);
GLYVON_LOCAL void freeprojinfo(ProjColumn* columns);
GLYVON_LOCAL void ocrhGetFrameSlant(const uint8_t* data, int row_bytes, int x, int y, int width, int height,
                                    double* out_slant, int individual);
GLYVON_LOCAL int ocrhGetFrameLineWidth(BlockInfo* area, int x, int y, int width, int height, int ink_band, int slant);

// Rules drawn solid, vertical rules, cells and their ink.
GLYVON_LOCAL void lineComplement(BlockInfo* area, int slant);
GLYVON_LOCAL int hGetFrameLines(LineInfo* line, int x0, int x1, int top, int band_height, int slant);
GLYVON_LOCAL int hGetFrameInternalArea(LineInfo* line, const SegImage* image, int slant, int lower_thickness,
                                       int upper_thickness);
GLYVON_LOCAL int findcircumscription(CharInfo* cell, BlockInfo* area, const SegImage* image, int limit);

// Rounded corners: labels of a byte image of a cell (0 white, 1 black, 2-33 labels, negative accepted).
constexpr int kLabelEntries = 34;
struct LabelBox {
    int32_t in_use;
    int32_t min_x;
    int32_t max_x;
    int32_t min_row;
    int32_t max_row;
};
GLYVON_LOCAL int8_t* getbyteimage(const SegImage* image, int x, int y, int width, int height);
GLYVON_LOCAL void setbitimage(const SegImage* image, int8_t* bytes, int x, int y, int width, int height);
GLYVON_LOCAL void setlabel(int8_t* bytes, int row, int first_col, int last_col, int last_row, LabelBox* table);
GLYVON_LOCAL void replacelabel(int8_t* bytes, int row, int from, int to, int x0, int x1, int y0, int y1);
// The first (`last` 0) or last cell of a row, shrunk to its ink, cleaned of a rounded corner's arc;
// `cut` is the cell as cut between the rules.
GLYVON_LOCAL void cleanRoundCorner(CharInfo* cell, BlockInfo* area, const SegRect* cut, int last);

// Column projection between two rules.
GLYVON_LOCAL void ocrhGetFrameProject(const SegImage* image, const SegRect* band, int outer_height, int rule_thickness,
                                      int slant, int expected_chars, int percent, uint8_t* mark_row, int* counts,
                                      uint8_t* marks, int min_peak_width, int field);
GLYVON_LOCAL int getpeak(const int* counts, uint8_t* marks, int n, int full, int threshold, PeakRun** out_list,
                         int expected_chars, int min_peak_width);
GLYVON_LOCAL int getthresh(const int* counts, int n, int sum, int positives, int limit);
GLYVON_LOCAL void freepeaklist(PeakRun* list);

// Box checks by kind.
GLYVON_LOCAL void hDeleteInnerFrameLines(LineInfo* line, int expected_chars);
GLYVON_LOCAL int hCheckFrameBoxes(LineInfo* line, int expected_chars, const int* counts, const uint8_t* marks,
                                  int mark_x0);
GLYVON_LOCAL int hCheckIndividualBoxes(LineInfo* line, int expected_chars, const int* counts, const uint8_t* marks,
                                       int mark_x0);

}  // extern "C"

namespace glyvon {

// The width histogram of the averages step with base `base` (stores char_width).
int frameWidthHistogram(LineInfo* line, int base);

}  // namespace glyvon
