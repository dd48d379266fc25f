#pragma once
// The optical CMC-7 reader: the code line of a grey front image at 300 or 600 dpi, read from the
// darkness profile of the code-line band, every character measured three ways and checked again as
// a bar code; and the merge of the optical line with the magnetic one.
#include "KeldMemImage.h"
#include "MicrLock.h"

#include <cstdint>

struct CMC7CharRecord {
    int32_t iLeft;
    int32_t iTop;
    int32_t iRight;
    int32_t iBottom;
    char cChar;
    char cChar2;
    char cChar3;
    int32_t iShapeFlags;
    int32_t iReadFlags;
    int32_t iPeaks[8];
    int32_t iGaps[8];
    int32_t iEdges[8];
    int32_t iMgntd[8];
    char cBarChar;
    int32_t iBarCount;
};

#pragma GCC visibility push(default)
extern "C" {

extern int32_t iMAX_MICR_AREA;
extern int32_t iMAX_CHAR_HEIGHT;
extern int32_t iMIN_CHAR_HEIGHT;
extern int32_t iMAX_CHAR_WIDTH;
extern int32_t iMIN_CHAR_WIDTH;
extern int32_t iMIN_DARK_ROWS;
extern int32_t iMIN_AVG_PIXELS;
extern int32_t iWHITE_GAP;
extern int32_t BLACK_MAX;
extern int32_t iCMC7BarcodeGaps[15];
extern char cCMC7BarcodeCharacters[16];

int FindCMC7MicrMem(KELDMemImage* image, char* codeLine, char* confidence);
int FindCMC7Chars(KELDMemImage* image);
int FindTopBottomMICR(const unsigned char* pixels, int width, int height, int* top, int* bottom, int scale);
int FindPixelsPerColumn(const unsigned char* pixels, int width, int height, int firstRow, int firstColumn,
                        int lastRow, int endColumn, int threshold, int* counts);
int FindPixelsPerRow(const unsigned char* pixels, int width, int height, int firstRow, int firstColumn,
                     int lastRow, int endColumn, int threshold, int* counts);
int FindAveragePixelsPerColumn(const unsigned char* pixels, int width, int height, int firstRow, int firstColumn,
                               int lastRow, int endColumn, int threshold, const int* counts);
int IdentifyChar(int index, int trace, int scale);
int FindCharPosition(const unsigned char* pixels, int width, int height, int index, int start, int top, int bottom,
                     int* counts, int threshold, int scale);
int RetryFindCMC7Chars(const unsigned char* pixels, int width, int height, int count, int* counts, int threshold,
                       int scale);
int CheckCMC7Barcode(int index, const KELDMemImage* image);
int TestPoint(const unsigned char* pixels, int width, int column, int row);
int CheckCMC7Vector(int index, const KELDMemImage* image);
int VerifyMicrCMC7(const char* magnetic, const char* optical, const char* confidence, char* merged, int mode);
int ColorCheckPoint(int x, int y, int width, const unsigned char* pixels);
int32_t intsqrt(int64_t n);
}
#pragma GCC visibility pop

// The character table of the last read; hidden, the readers' own.
extern "C" CMC7CharRecord stCharacters[100];

namespace brm::micr::cmc7 {

constexpr int kRecords = 100;
constexpr int kTextSize = 80;

// Sets the geometry globals for a scale factor (1 at 300 dpi, 2 at 600).
void SetGeometry(int scale);

// Shape flags set, 0 to 5; agreeing reading pairs, 0 to 3.
int Quality(const CMC7CharRecord& record);
int Agreement(const CMC7CharRecord& record);
bool Bad(const CMC7CharRecord& record);

// Column counts read through the image's width: a column outside it counts 0.
struct Columns {
    const int* counts;
    int width;
    int operator[](int c) const { return c >= 0 && c < width ? counts[c] : 0; }
};

// Light-column run beside a character: counted from `from` while the column is left of `to` and
// the run is below `limit`; true when it ends at exactly `wanted`.
bool LightRun(const Columns& col, int from, int to, int limit, int wanted, int threshold);

// Rows top to bottom with at least iMIN_DARK_ROWS dark pixels in columns [first, end): their
// number, and the first and last of them.
int CharacterRows(const unsigned char* pixels, int width, int height, int top, int bottom, int first, int end,
                  int* firstRow, int* lastRow);

// The confidence digit of a record: from its agreeing readings, else from its shape.
char ConfidenceOf(const CMC7CharRecord& record);
// The character and confidence digit a record gives the code-line text, after the bar check's vote.
void TextCharacter(const CMC7CharRecord& record, char& character, char& confidence);

// Shape bit 16 from the record's rows; the narrow symbols may be two rows shorter.
void HeightBit(CMC7CharRecord& record);

// The character of a gap mask in the CMC-7 code, or "@".
char CharacterOfMask(int mask);

// Re-placement passes of one read; the band rows and the main scan's column threshold.
struct Band {
    const unsigned char* pixels;
    int width;
    int height;
    int top;
    int bottom;
    int scale;
    int* counts;
    int threshold;
};
void BackwardGapPass(const Band& band, int count);
void ForwardGapPass(const Band& band, int count);

} // namespace brm::micr::cmc7
