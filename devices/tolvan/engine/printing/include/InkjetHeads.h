#pragma once
// Column data of the three ink-jet heads: the geometry each printer type fixes and the conversions of
// one-bit bitmaps into a head's buffer. Plain code: the renderer (StringFormat) forwards to it.

#include "EventLog.h"

#include <cstddef>
#include <cstdint>

namespace SXEngine {

// Nozzle n of the HP 51645 head: its address line (1..22) and primitive (1..14).
extern const unsigned char HeadNozzles[300][2];
// Set bits of each 4-bit value.
extern const uint32_t DropsLUT[16];

struct HeadGeometry {
    unsigned int printerType = 0;
    unsigned int rows = 12;
    unsigned int bytesPerColumn = 2;
    unsigned int columns = 2048;
    unsigned int resolution = 3937; // pixels per metre
    unsigned int outputSize = 4096;
    unsigned int workBufferSize = 4150;
    unsigned int bitmapRows = 12;
    unsigned int lineCount = 0;
    unsigned int defaultFontSize = 12;
    unsigned long long multiLine = 0;
    signed char nozzleMode = 3;
    signed char selectedNozzle = 0;

    // Printer type 0 (and above 2): HP 96; 1: HP 51645; 2: Olivetti.
    static HeadGeometry forPrinter(unsigned char printerType, unsigned int lineCount, unsigned char nozzleMode,
                                   unsigned char selectedNozzle);
    unsigned int mmToColumns(unsigned int mm) const { return mm * resolution / 1000; }
    unsigned int columnsToMm(unsigned int c) const { return c * 1000 / resolution; }
};

// A DIB's bits are read only inside `available` bytes from its header (SIZE_MAX: a host bitmap in
// memory, whose length the host does not give).
class InkjetHeads {
public:
    InkjetHeads(const HeadGeometry& geometry, EventLog* log) : m_Geo(geometry), m_pLog(log) {}

    bool createHP51645BufferFromMem(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                    unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                    unsigned long long reserved, unsigned int* drops, unsigned int* printLength,
                                    unsigned long long partial, unsigned int startRow,
                                    size_t available = SIZE_MAX);
    bool createHP51645BufferFromMemReverse(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                           unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                           unsigned long long reserved, size_t available = SIZE_MAX);
    bool createOLIVETTIBufferFromMem(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                     unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                     unsigned long long reserved, unsigned int* drops, unsigned int* printLength,
                                     size_t available = SIZE_MAX);
    bool createHP96BufferFromMem(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                 unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                 unsigned long long reserved, unsigned int* drops, unsigned int* printLength,
                                 size_t available = SIZE_MAX);
    bool createHP51645BufferFromFile(const char* path, unsigned char* out, unsigned int* outSize,
                                     unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                     unsigned long long reserved, unsigned long long reverse, unsigned int* drops,
                                     unsigned int* printLength, unsigned long long partial, unsigned int startRow);
    bool createOLIVETTIBufferFromFile(const char* path, unsigned char* out, unsigned int* outSize,
                                      unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                      unsigned long long reserved, unsigned long long reverse, unsigned int* drops,
                                      unsigned int* printLength);
    bool createHP96BufferFromFile(const char* path, unsigned char* out, unsigned int* outSize,
                                  unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                  unsigned long long reserved, unsigned long long reverse, unsigned int* drops,
                                  unsigned int* printLength);
    // A fresh buffer (cmnMalloc) with the whole bitmap; null when the bitmap does not suit the head.
    unsigned char* createPrinterDataFromMem(unsigned char* dib, unsigned int& columns, unsigned int offset,
                                            unsigned long long topDown);

    // The three nozzle flags of the forward HP 51645 conversion.
    void nozzleFlags(bool flags[3]) const;

    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

private:
    enum class Head { HP51645, HP51645Reverse, Olivetti, HP96 };
    bool fromFile(Head head, const char* path, unsigned char* out, unsigned int* outSize, unsigned long long topDown,
                  unsigned long long merge, unsigned int offset, unsigned long long reserved,
                  unsigned long long reverse, unsigned int* drops, unsigned int* printLength,
                  unsigned long long partial, unsigned int startRow);

    HeadGeometry m_Geo;
    EventLog* m_pLog;
};

// Whole file read with the OS layer; the caller frees *data with cmnFree. Failures are logged through
// log with the renderer's texts.
bool ReadWholeFile(InkjetHeads& log, const char* path, unsigned char** data, unsigned int* size);

} // namespace SXEngine
