#pragma once
// The bitonal strip family: run lists, line coders, line decoders, the strip compressor and
// decompressor, band scaling and turning, and the view window.

#include "BrmCodec.h"

#include <cstddef>
#include <cstdint>

#define BRM_CODEC_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
int CompressionStart(CompressionRecord* record);
int CompressionReStart(CompressionRecord* record);
void CompressLine(CompressionRecord* record, const uint8_t* line);
long CompressEnd(CompressionRecord* record);
CompressionRecord* CompressRelease(CompressionRecord* record);
int GetCompressLineStatus();
int OpenCompressionFile(const char* name, int64_t offset);
int WriteCompressionFile(int fd, const void* data, int length);
int CloseCompressionFile(int fd);
long SeekCompressionFile(int fd, int64_t offset);
void RawParse(const uint8_t* line, int32_t* runs, int width);
int XchgBytes(uint8_t* buffer, int length);
int InvertBytes(uint8_t* buffer, int length);
int strcpyn(char* destination, const char* source, int n);

int InitDecomp(DecompressionRecord* record);
int Decompress(DecompressionRecord* record);
void ExitDecomp(DecompressionRecord* record);
int DecompLine(int kind, int32_t* reference, int32_t* runs, int width, int line, const uint8_t* input,
               uint32_t* position, int32_t* accumulator, int32_t* bitCount);
int CompressRead(int fd, uint8_t* buffer, int length, int reverse, int start, uint64_t source, int64_t* budget,
                 uint8_t** cursor);
int TiffStripCompressRead(int fd, uint8_t* buffer, int length, int reverse, StripTable* table, int restart);
int ScaleRefStart(int32_t* table, uint32_t width, uint32_t outWidth, uint32_t scale, int32_t left);
int ScaleRef(const int32_t* table, const int32_t* source, int32_t* output, uint32_t width, uint32_t outWidth,
             int32_t left);
int ScaleDense(const int32_t* table, const int32_t* source, int32_t* output, uint32_t width, uint32_t outWidth,
               int32_t left);
void RotateBuf(DecompressionRecord* record, const uint8_t* band, uint8_t* work, uint32_t bytes);
int RotateBufL90(DecompressionRecord* record, const uint8_t* band, uint8_t* work, uint32_t bytes);
int RotateBufR90(DecompressionRecord* record, const uint8_t* band, uint8_t* work, uint32_t bytes);

void ViewableArea(DecompressionRecord* record);
void WinZoomPoints(DecompressionRecord* record, int x1, int y1, int x2, int y2);
void WinZoomPointsNonSquare(DecompressionRecord* record, int x1, int y1, int x2, int y2);
void WinFullImage(DecompressionRecord* record);
void WinFullImageNonSquare(DecompressionRecord* record);
void WinZoom(DecompressionRecord* record, int factor);
void WinMoveImage(DecompressionRecord* record, int dx, int dy);
void MoveImage(DecompressionRecord* record, int dx, int dy);
void WindowToImage(DecompressionRecord* record, int x, int y, int* imageX, int* imageY);
void ImageToWindow(DecompressionRecord* record, int imageX, int imageY, int* x, int* y);
void RotateCoordinates(DecompressionRecord* record, BandRect* rect);
int EraseInImage(DecompressionRecord* record, int x1, int y1, int x2, int y2, CompressionRecord* output);
int EraseOutImage(DecompressionRecord* record, int x1, int y1, int x2, int y2, CompressionRecord* output);
}

namespace brm {

// Draws a run list into a packed line by OR; returns the first entry at or beyond the width.
int build(uint8_t* line, const int32_t* runs, int width);

// The library's own callers bound memory output: a block that ends at `blockEnd` (an address).
// Output that would pass it is refused and CompressEnd then answers a negative value.
int CompressionStartSized(CompressionRecord* record, uint64_t blockEnd);

// The line decoders on a bounded buffer: bytes at or past `limit` read as end-of-page guard pairs.
int DecodeLine(int kind, int32_t* reference, int32_t* runs, int width, int line, const uint8_t* input,
               uint32_t limit, uint32_t* position, int32_t* accumulator, int32_t* bitCount);

// The next line of a record initialised by InitDecomp into piRuns (against piRefRuns), within the
// data the record's reads delivered: raw, PCX and PackBits lines end the page where the data ends.
int DecodeRecordLine(DecompressionRecord* record);
// Slides the record's read buffer down one block and reads the next block behind it (no strip mode).
void ReadNextBlock(DecompressionRecord* record);

// Per-thread last line status; the process-wide value is the exported one.
int LastLineStatusOfThisThread();

// Line coders on the bit writer of a CompressionRecord: the output, its byte count, the pending
// code bits and their number.
// Codes a run list in horizontal mode only, pair by pair; the reference list is not read.
void QV_Group4CompressHor(const int32_t* reference, const int32_t* runs, int width, uint8_t* out,
                          int32_t& bytes, int32_t& acc, int32_t& count);
// Appends the end codes of a compression kind and flushes the pending bits.
void GroupEnd(unsigned kind, uint8_t* out, int32_t& bytes, int32_t& acc, int32_t& count);

} // namespace brm
