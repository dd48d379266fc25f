#pragma once
// The renderer of one print job: draws the host's text with the toolkit into a bitmap as tall as the
// head, takes the host's bitmap, and lays both into the head's column data (InkjetHeads). Needs the
// toolkit with a display; callers check cmnWxDrawingAvailable and hold DrawingLock for its whole life.

#include "EventLog.h"
#include "InkjetHeads.h"
#include "ScryonApi.h"

#include <mutex>

class FontEnumerator;
class wxMemoryDC;
class wxBitmap;
class wxFont;
class wxString;

struct BITMAPINFOHEADER_ {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER_) == 40);

namespace SXEngine {

// One lock for the whole process around each toolkit job: the toolkit is not made for several
// drawing threads at once. Never held while handing a job to the main thread or waiting for it.
std::recursive_mutex& DrawingLock();

// 8-bit host text as the toolkit's string: the locale's conversion, else ISO-8859-1, so that a text
// is never lost.
wxString EngineText(const char* text);

class StringFormat {
public:
    // Throws SkapiException when it cannot set itself up.
    StringFormat(EventLog* log, unsigned char printerType, unsigned int lineCount, unsigned char nozzleMode,
                 unsigned char selectedNozzle);
    virtual ~StringFormat();
    StringFormat(const StringFormat&) = delete;
    StringFormat& operator=(const StringFormat&) = delete;

    unsigned char* createPrinterData(SKAPI_FONT* font, FontEnumerator* fonts, char* text, unsigned int textOffset,
                                     char* bitmap, unsigned int placement, unsigned int source, unsigned int* length,
                                     unsigned long long reserved, unsigned long long reverse, unsigned int* drops,
                                     unsigned int* printLength, unsigned int* printOffset);
    unsigned char* createPrinterDataTrailingEdge(SKAPI_FONT* font, FontEnumerator* fonts, char* text,
                                                 unsigned int textOffset, char* bitmap, unsigned int placement,
                                                 unsigned int source, unsigned int* length,
                                                 unsigned long long reserved, unsigned long long reverse,
                                                 unsigned int* drops, unsigned int* printLength,
                                                 unsigned int* printOffset);
    int createBitmapFromString(const char* text, unsigned int offset, unsigned char* bits, unsigned int size,
                               int* row, int* width);
    unsigned int compressWxImage(const unsigned char* rgb, int width, int height, unsigned char* bits,
                                 unsigned int size);
    bool getBitmapInfo(const char* bitmap, unsigned int source, BITMAPINFOHEADER_* header);
    wxFont* createWxFontFromSkapiFont(SKAPI_FONT* font, FontEnumerator* fonts);

    unsigned int getBitmapRows() const { return m_Geo.bitmapRows; }
    const HeadGeometry& geometry() const { return m_Geo; }
    InkjetHeads& heads() { return m_Heads; }

    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

private:
    struct Parts;
    unsigned char* render(const char* entry, Parts& parts, SKAPI_FONT* font, FontEnumerator* fonts,
                          unsigned int* length, unsigned long long reserved, unsigned long long reverse,
                          unsigned int* drops, bool useConversionLengths, unsigned int* textLength,
                          unsigned int* bitmapLength);
    void writeWorkHeader();

    HeadGeometry m_Geo;
    wxMemoryDC* m_pDC = nullptr;
    wxBitmap* m_pBitmap = nullptr;
    wxFont* m_pFont = nullptr;
    std::string m_Text;
    unsigned char* m_pWork = nullptr;
    EventLog* m_pEventLog;
    InkjetHeads m_Heads;
};

} // namespace SXEngine
