// The segmentation's exported functions and tables.
#pragma once

#include "GlyvonNodes.h"

#define GLYVON_API __attribute__((visibility("default")))
// Shared by the library's own steps (and its tests), not exported.
#define GLYVON_LOCAL

extern "C" {

// A list of black runs of a projection: (first, last) pairs, both inclusive.
struct SegPosPair {
    int32_t first;
    int32_t last;
};
struct SegPosList {
    int32_t count;
    SegPosPair* runs;
};

GLYVON_API extern const uint8_t ocrBitmask[8];
GLYVON_API extern const uint8_t ocrBits[256];

// Pixel search
GLYVON_API int ocr_findtop(const SegImage* image, int x0, int x1, int y0, int y1);
GLYVON_API int ocr_findbottom(const SegImage* image, int x0, int x1, int y1, int y0);
GLYVON_API int ocr_findleft(const SegImage* image, int y0, int y1, int x0, int x1);
GLYVON_API int ocr_findright(const SegImage* image, int y0, int y1, int x1, int x0);
GLYVON_API int ocr_findtop_expand(const SegImage* image, int x0, int x1, int start, int limit);
GLYVON_API int ocr_findbottom_expand(const SegImage* image, int x0, int x1, int start, int limit);
GLYVON_API int ocr_findleft_expand(const SegImage* image, int y0, int y1, int start, int limit);
GLYVON_API int ocr_findright_expand(const SegImage* image, int y0, int y1, int start, int limit);

// Row and column primitives; they trust their caller's coordinates and buffers.
GLYVON_API int ocrXExist(const uint8_t* data, int row_bytes, int x0, int x1, int row);
GLYVON_API int ocrXProject(const uint8_t* data, int row_bytes, int x0, int x1, int row, uint8_t* buffer);
GLYVON_API void ocrXAreaProject(const uint8_t* data, int row_bytes, int x0, int x1, int row, int count,
                                uint8_t* buffer);
GLYVON_API int ocrYExist(const uint8_t* data, int row_bytes, int y0, int y1, int column, LineWork* work);
GLYVON_API void FillVertBuffer(const uint8_t* data, int row_bytes, int y0, int y1, int column, LineWork* work);
GLYVON_API int ocrYProject(const uint8_t* data, int row_bytes, int y0, int y1, int column, uint8_t* buffer,
                           LineWork* work);
GLYVON_API void ocrYAreaProject(const uint8_t* data, int row_bytes, int y0, int y1, int column, int count,
                                uint8_t* buffer, LineWork* work);
GLYVON_API int ocrGetPosList(const uint8_t* projection, int* position, const int* last, int origin,
                             SegPosList* list, int capacity);
GLYVON_API int ocrNotSeparator(const uint8_t* data, int row_bytes, int x, int y, int width, int height, int gap);

// Automatic slant division
GLYVON_LOCAL int ocrKeishaWorkSize(int resolution);
GLYVON_LOCAL int ocrKeishaDivision(const SegImage* image, const SegRect* rect, int direction, int8_t* strip_count,
                                 int64_t* slant, SegBuffer* work);

// Work area
GLYVON_API uint64_t OCRSeg_PrepareSize(int32_t lines, int32_t chars, int32_t strips, int32_t candidates);
GLYVON_API BlockInfo* OCRSeg_PrepareArea(uint64_t size);
GLYVON_API BlockInfo* OCRSeg_BuildArea(SegBuffer* buffer);
GLYVON_API int OCRSeg_InitArea(BlockInfo* area, const SegImage* image, const SegRect* rect, const SegFormat* format,
                               const SegSizes* sizes);
GLYVON_API void OCRSeg_FreeArea(BlockInfo* area);

// Walkers
GLYVON_API LineInfo* OCRSetTopLine(void* node);
GLYVON_API LineInfo* OCRSetLastLine(void* node);
GLYVON_API LineInfo* OCRSetNextLine(void* node);
GLYVON_API LineInfo* OCRSetPrevLine(void* node);
GLYVON_API CharInfo* OCRSetTopChar(void* node);
GLYVON_API CharInfo* OCRSetLastChar(void* node);
GLYVON_API CharInfo* OCRSetNextChar(void* node);
GLYVON_API CharInfo* OCRSetPrevChar(void* node);
GLYVON_API LineInfo* ocrSetLineInfo(void* node);
GLYVON_API BlockInfo* ocrSetBlockInfo(void* node);

// Nodes
GLYVON_API LineInfo* OCRSeg_GetNewLineArea(void* node);
GLYVON_API int OCRSeg_InsertLineArea(void* line, void* where);
GLYVON_API LineInfo* ocrAddLine(void* where);
GLYVON_API LineInfo* ocrAddLastLine(void* node);
GLYVON_API CharInfo* OCRSeg_GetNewCharArea(void* node);
GLYVON_API int OCRSeg_InsertCharArea(void* chr, void* where);
GLYVON_API CharInfo* ocrAddChar(void* where);
GLYVON_API CharInfo* ocrAddLastChar(void* node);
GLYVON_API CharInfo* OCRSeg_AddChar(void* where, int16_t x, int16_t y, int16_t width, int16_t height);
GLYVON_API int OCRSeg_DeleteData(void* node);
GLYVON_API int OCRSeg_RemoveCharData(void* chr);
GLYVON_API int OCRSeg_RemoveCharData_for_Viterbi(void* chr);
GLYVON_API int ocrSwapLineInfo(void* a, void* b);

// Join patterns, flags and fields of a character
GLYVON_API uint32_t setJoinPattern_withCheck(int primary, int secondary);
GLYVON_API int OCRSeg_CreateJoinPattern(void* chr, int primary, int secondary);
GLYVON_API int OCRSeg_GetJoinPattern(void* chr, int* primary, int* secondary);
GLYVON_API int OCRSeg_SelectPrimaryPattern(void* chr);
GLYVON_API int OCRSeg_SelectSecondaryPattern(void* chr);
GLYVON_API CharInfo* OCRSeg_GetVoidChar(void* chr);
GLYVON_API int OCRSeg_GetNumFrom(void* chr);
GLYVON_API int OCRSeg_GetNumTo(void* chr);
GLYVON_API int OCRSeg_IsSMALL(void* chr);
GLYVON_API int OCRSeg_IsMARK(void* chr);
GLYVON_API int OCRSeg_IsHinV(void* chr);
GLYVON_API int OCRSeg_IsITALIC(void* chr);
GLYVON_API int OCRSeg_IsALPHABET(void* chr);
GLYVON_API int OCRSeg_SetHinV(void* chr);
GLYVON_API int OCRSeg_SetITALIC(void* chr);
GLYVON_API int OCRSeg_SetALPHABET(void* chr);
GLYVON_API int OCRSeg_IsBlank(void* node);
GLYVON_API int OCRSeg_GetCharSpace(void* chr);
GLYVON_API int OCRSeg_GetItalicShift(void* chr);
GLYVON_API int OCRSeg_SetItalicShift(void* chr, int16_t shift);

// Candidates and rectangles
GLYVON_API int OCRSeg_FillCand(void* chr, const uint16_t* codes, const uint16_t* values);
GLYVON_API int OCRSeg_CopyCand(uint16_t* codes, uint16_t* values, void* chr);
GLYVON_API unsigned OCRGetCharCode(void* chr, int index);
GLYVON_API unsigned OCRGetRecogValue(void* chr, int index);
GLYVON_API int OCRGetCharRect(void* chr, int32_t* rect);

// Error state of the open block
GLYVON_API uint64_t OCRSeg_GetError(void* node);
GLYVON_API int ocrResetError(void* node);
GLYVON_API int OCRSeg_ResetBlockWork(void* node);

}  // extern "C"

// Shared piece operations
extern "C" {

// The direction-specific steps the line adjustment hands down to the grouping.
struct AdjustOps {
    int (*ruby_check)(LineInfo* line);
    int (*group_block)(LineInfo* line, const AdjustOps* ops);
    int (*reduce_frame)(LineInfo* line);
    int (*try_adjust)(LineInfo* line);
    // A run of pieces (first .. last), D = pitch - width, A = the line's average pitch.
    int (*pitch_from_front)(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
    int (*pitch_from_rear)(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
};

GLYVON_LOCAL void ocrhSetCharData(void* chr, int16_t x, int16_t y, int16_t width, int16_t height);
GLYVON_LOCAL void ocrvSetCharData(void* chr, int16_t x, int16_t y, int16_t width, int16_t height);
GLYVON_LOCAL CharInfo* ocrhSetNextCharData(void* chr);
GLYVON_LOCAL CharInfo* ocrvSetNextCharData(void* chr);
GLYVON_LOCAL void hMargeChar(void* chr);
GLYVON_LOCAL void vMargeChar_RDD(void* chr);
GLYVON_LOCAL CharInfo* ocrhJoinblock(void* line, CharInfo* from, CharInfo* to);
// `sizes` are the block's size fields from `min_char_size` on, laid out as a SegSizes.
GLYVON_LOCAL int ocrValidBlock(const SegSizes* sizes, int32_t a, int32_t b, int16_t c);
GLYVON_LOCAL int GetBlackPixelRatio(void* line, void* chr);

}  // extern "C"

// Blocks and line extraction
extern "C" {

GLYVON_API uint64_t OCRSeg_OpenWorkSize(const SegImage* image);
GLYVON_API int OCRSeg_OpenBlock(BlockInfo* area, SegBuffer* buffer, int8_t projection);
GLYVON_API LineInfo* OCRGetLine(BlockInfo* area);
GLYVON_API int OCRSeg_CloseBlock(BlockInfo* area);
// The two integers are the recogniser's and are not consulted.
GLYVON_API LineInfo* OCRSeg_JoinLine(void* line, int mode, int extra);
GLYVON_API uint64_t OCRSeg_OpenWorkSize_for_Viterbi(const SegImage* image);
GLYVON_API int OCRSeg_OpenBlock_for_Viterbi(BlockInfo* area, SegBuffer* buffer, int8_t projection);
GLYVON_API LineInfo* OCRGetLine_for_Viterbi(BlockInfo* area);
GLYVON_API LineInfo* OCRSeg_JoinLine_for_Viterbi(void* line);
// One line node made from a rectangle known to hold exactly one line.
GLYVON_API LineInfo* OCRSetOneLine(BlockInfo* area, const SegRect* rect);

}  // extern "C"

// Character pieces of a line
extern "C" {

GLYVON_API CharInfo* OCRGetAllCharPiece(void* line, int mode);
GLYVON_API CharInfo* OCRGetCharPiece(void* line, int mode);
GLYVON_API CharInfo* OCRGetAllCharPiece_for_Viterbi(void* line);
GLYVON_API int ocrhGetOneCharBlock(const uint8_t* data, int row_bytes, StripInfo* strips, int last_strip, int32_t start,
                                   SegRect* out, LineWork* work);
GLYVON_API int ocrvGetOneCharBlock(const uint8_t* data, int row_bytes, StripInfo* strips, int last_strip, int32_t start,
                                   SegRect* out);

}  // extern "C"

// Connected-component pieces
extern "C" {

struct CCRect {
    int32_t x, y, width, height;
};
struct EdgeRect {
    int32_t left, right, top, bottom;
};

// Labels the outer contour of every 8-connected component of a bordered 0/1 cell image with
// 2, 3, ...; `last` receives the last label given (1 when there is none).
GLYVON_LOCAL void ocrExtractOutline(int64_t* cells, int width, int height, int32_t* last);
GLYVON_LOCAL int ocrhGetCCPosList(void* line, const SegImage* image, CCRect** out);
GLYVON_LOCAL int ocrhUpDownComb(CCRect* list, int m, int n);
GLYVON_LOCAL int ocrhIsolationCCComb(CCRect* list, int m, int n);
GLYVON_LOCAL void ocrMergeRect(EdgeRect* rects, int into, int from);
GLYVON_LOCAL void ocrReorderRect(CCRect* dest, const EdgeRect* src, int count);
GLYVON_LOCAL int CCRectInfo_compare(const void* a, const void* b);

}  // extern "C"

// Character width and pitch estimation
extern "C" {

GLYVON_API int OCRSeg_FindCharWidth(void* line);
GLYVON_API int OCRSeg_FindCharWidth_RDD(void* line);
GLYVON_API int OCRSeg_FindCharPitch(void* line);
GLYVON_API int OCRSeg_FindCharPitch_RDD(void* line);
GLYVON_API int OCRSeg_FindCharWidth_for_Viterbi(void* line);
GLYVON_API int OCRSeg_FindCharPitch_for_Viterbi(void* line);
GLYVON_API int ocrEvalAverage(void* line);
GLYVON_API int ocrEvalAverage_RDD(void* line);

}  // extern "C"

// Rule thickness and projections between rules (the division steps use them)
extern "C" {

GLYVON_LOCAL int ocrhGetLineWidth(void* piece, int* far_io, int* near_io, int* slant_out);
GLYVON_LOCAL int ocrvGetLineWidth(void* piece, int* far_io, int* near_io, int* slant_out);
GLYVON_LOCAL int vGetEdge(const uint8_t* first_byte, int rows, int max_columns, int direction, int row_bytes,
                          int start_bit);
GLYVON_LOCAL void ocrhGetNoLineProject(const uint8_t* data, int row_bytes, int x0, int x1, int y, int height,
                                       int far_thickness, int near_thickness, int slant, uint8_t* bits);
GLYVON_LOCAL void ocrvGetNoLineProject(const uint8_t* data, int row_bytes, int y0, int y1, int x, int width,
                                       int far_thickness, int near_thickness, int slant, uint8_t* bits);

}  // extern "C"

// Division of touching characters
extern "C" {

GLYVON_LOCAL int ocrhSegDivide(void* line, void* piece);
GLYVON_LOCAL int ocrvSegDivide(void* line, void* piece);
GLYVON_LOCAL int ocrvSegDivide_RDD(void* line, void* piece);
GLYVON_LOCAL int ocrhInitReuseProjWork(BlockInfo* block, uint64_t* saved, int x, int width);
GLYVON_LOCAL int ocrvInitReuseProjWork(BlockInfo* block, uint64_t* saved, int height);

}  // extern "C"

// Division by connected components, for the alternative-cutting search
extern "C" {

GLYVON_LOCAL int ocrhSegDivide_for_Viterbi(void* line, void* piece);
GLYVON_LOCAL int ocrvSegDivide_for_Viterbi(void* line, void* piece);

}  // extern "C"

// Averages with division of over-wide pieces
extern "C" {

GLYVON_LOCAL int hFindChWid_for_Viterbi(void* line, int base);
GLYVON_LOCAL int ocrSetAverage(void* line);
GLYVON_LOCAL int ocrSetAverage_RDD(void* line);
GLYVON_LOCAL int ocrSetAverage_for_Viterbi(void* line);
GLYVON_LOCAL int hSegmentCheck(void* line);
GLYVON_LOCAL int vSegmentCheck(void* line);
GLYVON_LOCAL int hSegmentCheck_for_Viterbi(void* line);
GLYVON_LOCAL int vSegmentCheck_for_Viterbi(void* line);
GLYVON_LOCAL int hCheckDivideChar(void* line);
GLYVON_LOCAL int vCheckDivideChar(void* line);

}  // extern "C"

namespace glyvon {

void hFindLineInfo(LineInfo* line);
int vFindLineInfo(LineInfo* line);
int CalAveCharValueConf(LineInfo* line, bool vertical, int* in_band, int* plausible_sum, int* total_sum,
                        int tolerance);

}  // namespace glyvon

// Division by column statistics, for the alternative-cutting search
extern "C" {

GLYVON_LOCAL int ocrhSegDivideChar(void* line, void* piece, int type);
GLYVON_LOCAL int ocrvSegDivideChar(void* line, void* piece, int type);

}  // extern "C"

// Pitch division of horizontal lines
extern "C" {

GLYVON_LOCAL int ocrhPitchFromFront(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
GLYVON_LOCAL int ocrhPitchFromRear(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
GLYVON_LOCAL int ocrhPitchFromRearRightBase(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
GLYVON_LOCAL int ocrhPitchFromFrontFixedPitch(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
GLYVON_LOCAL int ocrhPitchFromRearFixedPitch(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
GLYVON_LOCAL int ocrhDivEqual(int start, int length, CharInfo* piece, int* count, int ref);
GLYVON_LOCAL int hCutBlock(CharInfo* piece, int column);
GLYVON_LOCAL int nCutBlock(CharInfo* piece, int column);

}  // extern "C"

// Grouping pieces into characters
extern "C" {

GLYVON_LOCAL int hGroupingBlock(LineInfo* line, const AdjustOps* ops);
GLYVON_LOCAL int hGroupingBlockFixedPitch(LineInfo* line, const AdjustOps* ops);
GLYVON_LOCAL int hGroupingBlockFixedPitch2(LineInfo* line);
GLYVON_LOCAL int hGroupingBlock_for_Viterbi(LineInfo* line);
GLYVON_LOCAL int vGroupingBlock_for_Viterbi(LineInfo* line);
// Least-squares grid of the pieces' grid centres: 0 with the pitch and origin, or -1.
GLYVON_LOCAL int minsqar(LineInfo* line, double* pitch, double* origin);

}  // extern "C"

// Try-adjust alternatives of grouped pieces
extern "C" {

GLYVON_LOCAL int ocrhTryAdjust(LineInfo* line);
GLYVON_LOCAL int ocrvTryAdjust_RDD(LineInfo* line);
GLYVON_LOCAL int ocrvTryAdjust(LineInfo* line);
GLYVON_LOCAL int ocrhvTryAdjust_for_Viterbi(LineInfo* line);
GLYVON_LOCAL void hFillJoinPattern(CharInfo* chr, const CharInfo* model, int x, int y, int width, int height);
GLYVON_LOCAL void vFillJoinPattern(CharInfo* chr, const CharInfo* model, int x, int y, int width, int height);
GLYVON_LOCAL void vMoveVoidChar(CharInfo* chr, int count);

}  // extern "C"

// Ruby pick and piece separation
extern "C" {

GLYVON_LOCAL int ocrhPickRuby(LineInfo* line, int limit, int main_size);
GLYVON_LOCAL int ocrvPickRuby(LineInfo* line, int limit, int main_size);
GLYVON_LOCAL int ocrvPickRuby_RDD(LineInfo* line, int limit, int main_size);
GLYVON_LOCAL int OCRSeg_SeparatePiece(void* chr, int* count, int vertical);

}  // extern "C"

// Frame reduction
extern "C" {

GLYVON_LOCAL int ocrhReduceFrame(LineInfo* line);
GLYVON_LOCAL int ocrvReduceFrame_RDD(LineInfo* line);
GLYVON_LOCAL int ocrvReduceFrame(LineInfo* line);

}  // extern "C"

// Pitch division of vertical lines and the vertical groupings
extern "C" {

GLYVON_LOCAL int ocrvGroupingBlock_RDD(LineInfo* line);
GLYVON_LOCAL int vGroupingBlock(LineInfo* line);
GLYVON_LOCAL int vPitchCheck(int start, int end, int count, CharInfo* first, CharInfo* last, LineInfo* line);

}  // extern "C"

// Line adjustment
extern "C" {

GLYVON_API int OCRSeg_Adjust(void* line, int unused);
GLYVON_API int OCRSeg_Adjust_for_Viterbi(void* line);
GLYVON_LOCAL int AdjustBlock(LineInfo* line, int first, const AdjustOps* ops);
GLYVON_LOCAL int AdjustBlock_RDD(LineInfo* line, int first, const AdjustOps* ops);
GLYVON_LOCAL int AdjustBlock_for_Viterbi(LineInfo* line, int first, const AdjustOps* ops);
GLYVON_LOCAL int hRubyCheck(LineInfo* line);
GLYVON_LOCAL int vRubyCheck(LineInfo* line);
GLYVON_LOCAL int vRubyCheck_RDD(LineInfo* line);
GLYVON_LOCAL void GetRealCharRect(CharInfo* chr, const SegImage* image, int direction, int width);

}  // extern "C"

extern "C" {

GLYVON_LOCAL int vRubyPossible(const uint8_t* data, int row_bytes, int y, int height, int stop, int start, LineWork* work);
GLYVON_LOCAL int vRubyNum(CharInfo* chr, LineInfo* ruby, int left, int* count);

}  // extern "C"

extern "C" {

GLYVON_LOCAL int ocrvPitchFromFront(LineInfo* line, CharInfo* first, CharInfo* last, int D);
GLYVON_LOCAL int ocrvPitchFromRear(LineInfo* line, CharInfo* first, CharInfo* last, int D);
GLYVON_LOCAL int ocrvPitchFromFront_RDD(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
GLYVON_LOCAL int ocrvPitchFromRear_RDD(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A);
GLYVON_LOCAL int ocrvDivEqual(int start, int length, CharInfo* piece, int* count);
GLYVON_LOCAL int ocrvDivEqual_RDD(int start, int length, CharInfo* piece, int* count, int ref);
GLYVON_LOCAL int vCutBlock(CharInfo* piece, int row);
GLYVON_LOCAL int vFitBlock(CharInfo* piece);

}  // extern "C"
