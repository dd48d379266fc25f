#pragma once
// Baseline JPEG (JFIF 1.02) of 8-bit grey and 24-bit colour DIBs, written by the library itself: one
// scan, the Huffman tables of T.81 Annex K, quantisation tables scaled from Annex K by a quality of
// 1 to 99, an integer DCT. Colour is sampled 4:2:0. The DIB's rows are read packed (width or
// 3 x width bytes, no padding), bottom row first in memory.
//
// Results: the file's size, the file handed over through output (the caller frees it with cmnFree);
// -1 no bitmap (or not the encoder's depth), -2 quality 0 or above 99, -3 memory, -5 width or height
// 0. A failure hands nothing over.

#include "ImageBuffers.h"

#include <array>
#include <cstdint>

int JPEGCompression(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output, unsigned int resolution);
int JPEGCompressionColor(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                         unsigned int resolution);
// The same, starting from an output buffer sized from the bitmap's image size.
int JPEGCompressionDynamicAlloc(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                                unsigned int resolution);
int JPEGCompressionColorDynamicAlloc(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                                     unsigned int resolution);

// Completes the entropy-coded word words[*index] (its first byte in bits 31 to 24): puts a 0x00 after
// every 0xFF, moving displaced bytes into the top of words[*index + 1], and stores the word as four
// bytes in stream order. The number of bits (0, 8 or 16) moved into the next word.
unsigned int FFSequenceDetection(const int* index, unsigned int* words);

struct THuffmanCode {
    uint16_t length; // 0 for a symbol the table does not define
    uint16_t code;   // right-aligned
};

// The constant tables; row 99 - q of a quantisation table serves quality q.
extern const std::array<std::array<int32_t, 2>, 64> ZigZagOrder; // (row, column): vertical, horizontal
extern const std::array<std::array<uint8_t, 64>, 99> QuantizationMatrix;
extern const std::array<std::array<uint8_t, 64>, 99> QuantizationMatrixChrominance;
extern const std::array<std::array<uint32_t, 64>, 99> QuantizationMatrixInv;
extern const std::array<std::array<uint32_t, 64>, 99> QuantizationMatrixChrominanceInv;
extern const std::array<THuffmanCode, 12> HuffmanTableDCLuminance;
extern const std::array<THuffmanCode, 12> HuffmanTableDCChrominance;
extern const std::array<THuffmanCode, 256> HuffmanTableACLuminance; // run x 16 + size
extern const std::array<THuffmanCode, 256> HuffmanTableACChrominance;
extern const uint32_t dwEOBLuminance;
extern const uint32_t dwEOBChrominance;
extern const std::array<uint32_t, 32> Porta;
extern const std::array<uint8_t, 328> ByteHeaderFile;
extern const std::array<uint8_t, 624> ByteHeaderFileColor;
