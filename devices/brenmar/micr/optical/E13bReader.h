#pragma once
// The optical E-13B reader: the check memory (one bit plane at about 200 dpi), its character list,
// the glyph tables and the recognition steps that run over them, and the image-record entry points.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "KeldMemImage.h"

#pragma GCC visibility push(default)
extern "C" {


// One box of the character list. Edges are inclusive pixel coordinates in the check memory.
struct __attribute__((packed)) E13BCharRecord {
    char code;
    int32_t X1;
    int32_t Y1;
    int32_t X2;
    int32_t Y2;
    int32_t confidence;
};

extern uint8_t* pCheckMemory;
extern int32_t CheckWidth;
extern int32_t CheckHeight;
extern int32_t CheckMemoryScanBytes;
extern int32_t CheckXres;
extern int32_t CheckYres;
extern const uint8_t BitMask[8];
extern const uint8_t BitClear[8];
extern E13BCharRecord MicrChars[256];
extern int32_t iNumberOfMicrChars;
extern int32_t iFoundMicrX;
extern int32_t iFoundMicrY;
extern const int16_t MicrVectors[14][10][4];
extern const int32_t iDigitWidth[12];
extern int32_t iOCROffset[128];
extern int32_t iMicrStartPosition;
extern int32_t iMicrEndPosition;
extern int32_t iMicrAmountCharCount;

int FindE13BMicr(const char* name, int number, int rotation, char* codeLine, char* confidence);
int FindE13BMicrMaxHeight(const char* name, int number, int rotation, char* codeLine, char* confidence,
                          int heightLimit);
int FindE13BMicrMem(const KELDMemImage* image, char* codeLine, char* confidence);
int FindE13BMicrMemMaxHeight(const KELDMemImage* image, char* codeLine, char* confidence, int heightLimit);
int FindE13BMicrMemRotate180(const KELDMemImage* image, char* codeLine, char* confidence);
int LoadCheckMemory(const char* name, int number, int rotation);
int LoadCheckMemoryFromMem(const KELDMemImage* image);
int UnloadCheckMemory(void);
int CleanCheckArea(int mode);
int ProcessE13BCheck(char* codeLine, char* confidence);

int CheckVectorCharacter(E13BCharRecord* record);
int FindFirstPassNumbers(void);
int FindSimpleMicrCharacters(void);
int TestMicrCharacter(int x, int y, int size, int bandTop);
int CheckPositiveVectorCharacter(E13BCharRecord* record);
int FindPreviousMicr(E13BCharRecord* record, int allowWeak);
int FindNextMicr(E13BCharRecord* record, int allowWeak);
void FindSecondPassMicr(int allowWeak);

void DropLowConfidence(void);
void Sort_RemoveDuplicates(void);
void RemoveIsolatedCharacters(void);
void TrimMicrEnd(void);
void USACheckRules(void);
void SetMicrChars_Confidence(char* codeLine, char* confidence);
void SetMicrRanges(void);
void DisplayMicrChars_Confidence(void);
void DisplayMicrChars(void);

int VerifyBitonalImageMICRFile(const char* path, char* magnetic);
int VerifyBitonalImageMICRMem(const KELDMemImage* image, char* magnetic);
int VerifyGrayImageMICR(const KELDMemImage* image, char* magnetic);
int VerifyGrayDIBImageMICRMem(const uint8_t* bits, int width, int height, int rowBytes, int bitsPerPixel, int dpi,
                              char* magnetic);
int VerifyGrayImageMICROut(const KELDMemImage* image, char* magnetic, char* optical, char* confidence,
                           char* result, int threshold, int* done);
}
#pragma GCC visibility pop

namespace brm::micr::optical {

constexpr int kMaxChars = 256;
constexpr int kTextLimit = 127;
constexpr size_t kTextArea = 128;

// Rows of the current allocation that a pixel test may read: the loaded rows and the cleared
// margin behind them.
extern int gPlaneRows;
inline int PlaneRows() { return gPlaneRows; }

// The pixel test every step uses: paper left of column 0, from CheckWidth on, above row 0 and past
// the rows the allocation holds.
inline bool Ink(int x, int y) {
    if (unsigned(x) >= unsigned(CheckWidth) || unsigned(y) >= unsigned(gPlaneRows))
        return false;
    return (pCheckMemory[size_t(y) * size_t(CheckMemoryScanBytes) + size_t(x >> 3)] & BitMask[x & 7]) != 0;
}

struct Band {
    int start;
    int end; // exclusive
};
Band CodeLineBand();

// Appends a record when the list has room; false when it is full.
bool Append(const E13BCharRecord& record);

// The code of glyph g of MicrVectors.
char GlyphCode(int glyph);

// The three-pixel test of vector `vector` of glyph `glyph` of MicrVectors at an origin: the number of samples that fail it (an ink
// vector fails where all three pixels are paper, a paper vector where all three are ink), counted
// up to `limit`, where the walk ends.
int WalkVector(int glyph, int vector, int ox, int oy, bool inkVector, int limit);
// The vector walks keep planes derived from the check memory; every change of it drops them.
// A caller of WalkVector first works out the rows its walks reach.
void InvalidateDerivedPlanes();
// Whether every sample the templates take for a box at (X1, Y1), over its window of origins, lies
// inside the derived planes (which it works out as far as needed).
bool WindowCovered(int X1, int Y1);
// For one origin row and the 14 origin columns from `left`, whether any sample of vector `vector`
// of glyph `glyph` fails its test: bit 13 - i stands for column left + i. Only inside a covered
// window.
uint16_t LaneFailures(int glyph, int vector, int left, int oy, bool ink);
// Makes the vector matching walk every placement on its own and the 240 and 300 dpi reductions
// take every group of pixels, the plain ways the quick ones must agree with (for tests).
void UseReferencePaths(bool on);
bool ReferencePaths();
void EnsureDerivedRows(int first, int last);

// The entry-point frame shared by the record readers: counts the read, loads, optionally changes
// the plane, runs the pipeline and frees the plane whatever the outcome.
enum class PlaneChange { None, MaxHeight, Rotate180 };
int ReadRecord(const KELDMemImage* image, char* codeLine, char* confidence, PlaneChange change, int heightLimit);

// Applies a height limit to CheckHeight.
void LimitHeight(int heightLimit);

// A grey image or device-independent bitmap of 8 or 4 bits per pixel.
struct GreySource {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int dpi = 0;
    size_t rowBytes = 0;
    bool bottomUp = false; // the last row first
};

struct FreeRecord {
    void operator()(KELDMemImage* image) const;
};
using WorkRecord = std::unique_ptr<KELDMemImage, FreeRecord>;

// The code-line band of a grey image (its last 160 rows at 200 dpi, 80 at 100 dpi, the width
// doubled) as a bitonal 200 dpi record of 160 rows, a pixel darker than the threshold inked. Null
// with `failure` 2 for a depth or resolution it does not handle, -106 when it cannot allocate.
WorkRecord GreyBand(const GreySource& source, int threshold, int& failure);

} // namespace brm::micr::optical
