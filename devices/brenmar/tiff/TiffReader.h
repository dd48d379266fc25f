#pragma once
// The func-family TIFF reader (grey and colour, uncompressed or PackBits, and the set-up of the
// JPEG and LZW strip decoders) and the LZW strip decoder.

#include "BrmCodec.h"

#include <cstdint>

extern "C" {
uint32_t funcGetTIFFFormat(const uint8_t* buffer, int position);
int funcGetTIFFBytesFormat(int type);
uint32_t funcGetTIFFByte(const uint8_t* buffer, int position, int order);
uint32_t funcGetTIFFASCII(const uint8_t* buffer, int position, int order);
uint32_t funcGetTIFFSByte(const uint8_t* buffer, int position, int order);
uint32_t funcGetTIFFShort(const uint8_t* buffer, int position, int order);
uint32_t funcGetTIFFSShort(const uint8_t* buffer, int position, int order);
uint32_t funcGetTIFFLong(const uint8_t* buffer, int position, int order);
uint32_t funcGetTIFFSLong(const uint8_t* buffer, int position, int order);
uint32_t funcGetTIFFField(const uint8_t* buffer, int position, int order, int type);
int funcGetTIFFFile(DecompStruct* record, int64_t offset, uint32_t count, int type, int order, uint8_t* destination,
                    int64_t destinationSize);
int funcReadTIFF(DecompStruct* record, int probe);
int funcInitTIFFDecomp(DecompStruct* record);
int funcTIFFDecomp(DecompStruct* record);
int funcSetupTIFFUncompressed(DecompStruct* record);
int funcSetupTIFFPackGray(DecompStruct* record);
int funcReadTIFFUncompressed(DecompStruct* record, int lines, int first);
int funcReadTIFFPackGray(DecompStruct* record, int lines, int first);
int funcExitTIFFUncompressed(DecompStruct* record);
int funcNULL();

int funcLZWDecomp(DecompStruct* record);
int funcSetupLZW(DecompStruct* record);
int funcReadLZW(DecompStruct* record, int lines);
int funcExitLZW(DecompStruct* record);
int funcInitLZWDecomp(DecompStruct* record);
}

namespace brm::tiff {
// Number of entries of a strip table made by the reader.
uint32_t StripCount(const uint8_t* table);
// The value of strip `index`, or -1 when the table has no such strip or an unsupported width.
int64_t StripValue(const uint8_t* table, uint16_t width, uint32_t index);
} // namespace brm::tiff
