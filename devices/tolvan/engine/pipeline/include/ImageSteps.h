#pragma once
// The pixel work of the compression thread: finding the document in a native image, separating the
// channels of the scanner's interleaved formats, bringing bitmaps to the requested resolution, BMP
// files, and making a side's requested images and snippets. Plain functions of their arguments: the
// only shared thing they touch is the log they are given (which may be null).
//
// Bitmaps are packed DIBs (header, palette for up to 8 bits, rows) or BMP files in memory whose DIB
// starts 14 bytes in. Every block handed out comes from cmnMalloc and is the caller's (cmnFree).

#include "BufferManager.h"
#include "DeviceParameters.h"
#include "EventLog.h"
#include "ImageBuffers.h"
#include "SkapiRecords.h"

#include <cstdint>
#include <functional>

namespace SXEngine {

class SxConfigurationData;

struct tagSIZE {
    int32_t cx;
    int32_t cy;
};

// Where the rows of a native image start: header and 256-entry palette.
constexpr int NATIVE_PIXEL_OFFSET = 40 + 1024;
// The native images the cropping step serves (rows of its background table, narrowest row).
constexpr int CROP_MAX_ROWS = 2000;
constexpr int CROP_MIN_COLUMNS = 64;

// Cropping: 0 found, -1 no bitmap, -4 no rectangle, -7 no document (the whole image).
int imageCropping(const unsigned char* native, tagRECT* rect, int* lineOffset, int groupSize,
                  unsigned long front);

// Extractions from a native image: the size of a new BMP file image in *out, 0 on failure.
unsigned int extractGrayLevel300FromMicrOcrLight(unsigned long front, const unsigned char* native,
                                                 unsigned char** out, int offset);
unsigned int extractGrayLevel200FromMicrOcrLight(unsigned long front, const unsigned char* native,
                                                 unsigned char** out, int offset);
unsigned int extractGrayLevel100FromMicrOcrLight(unsigned long front, const unsigned char* native,
                                                 unsigned char** out, int offset);
unsigned int extractIR200FromMicrOcrLight(unsigned long front, const unsigned char* native, unsigned char** out,
                                          int offset);
unsigned int extractTrueColorFromRGB200(unsigned long front, const unsigned char* native, unsigned char** out,
                                        int offset, unsigned int resolution);
// channel 1 red, 2 green, 3 blue, anything else the luminance.
unsigned int extractGrayLevelFromRGB200(unsigned long front, const unsigned char* native, unsigned char** out,
                                        int offset, unsigned char channel, unsigned int resolution);

// Reduction codes: 0 none, 1 300 to 200 dpi, 2 300 to 100 dpi, 3 200 to 100 dpi.
unsigned int getDpiReduction(unsigned int format, unsigned int colour, unsigned int requested,
                             unsigned int acquired);
// 1 with a new packed DIB in *out (code 0: 1 and *out unchanged), 0 on failure.
int reduceImgDpi(EventLog* log, unsigned int code, const unsigned char* dib, unsigned char** out);
int reduceTrueColorImgDpi(EventLog* log, unsigned int code, const unsigned char* dib, unsigned char** out);
int reduce300To200DPI(const unsigned char* dib, unsigned char** out);
int reduce300To100DPI(const unsigned char* dib, unsigned char** out);
int reduceTrueColor300To200DPI(const unsigned char* dib, unsigned char** out);
int reduceTrueColor300To100DPI(const unsigned char* dib, unsigned char** out);
int reduceTrueColor200To100DPI(const unsigned char* dib, unsigned char** out);

// BMP files in memory and on disk.
bool createBMPHeaderInfo(const unsigned char* dib, unsigned char fileHeader[14], unsigned int length,
                         bool palette);
bool buildBMP(const unsigned char* dib, unsigned char** out, int* length, bool palette);
// Writes the DIB as "<home>/Documents/<name>"; a path that does not fit is refused and logged.
// True when the file was written.
bool saveDIB(EventLog* log, const unsigned char* dib, const char* name);
// Writes the bytes as "<home>/Documents/<name>" (owner-only); nothing without bytes, a length or a
// name. True when every byte was written.
bool saveBuffer(EventLog* log, const unsigned char* bytes, unsigned int length, const char* name);

// What compressionMsxPlus and extractSnippetsMsxPlus read of their device.
struct ImageStepContext {
    EventLog* log = nullptr;
    const SxConfigurationData* config = nullptr; // null: every setting 0 and "UVContrast" 100
    unsigned int acquisitionColorFront = 0;
    unsigned int acquisitionColorRear = 0;
    // Draws the document's virtual endorsement into a rear packed DIB; unset: nothing is drawn.
    std::function<void(unsigned int docId, unsigned long front, unsigned char* dib)> applyVirtualEndorsement;
};

// One requested image of a side: 1 when made (file in *out, its length in *result), 0 otherwise.
int compressionMsxPlus(const ImageStepContext& context, unsigned int format, unsigned int colour,
                       unsigned char* native, const _IMG_BUFF_DESC* descriptor, unsigned int threshold,
                       unsigned char** out, int lineOffset, unsigned int resolution, unsigned int sourceResolution,
                       int* result, tagSIZE* size);

// The snippets of one side as a set of ten entries; null when no set can be allocated.
_ImagesStruct* extractSnippetsMsxPlus(const ImageStepContext& context, unsigned char* image, unsigned long front,
                                      unsigned int docId, const _DeviceParameters& parameters,
                                      int sourceResolution, int lineOffset, int targetResolution);

} // namespace SXEngine
