#pragma once
// Per-pixel colour conversions (negative, blue-green-red to and from hue-saturation-intensity and
// YCbCr) with optional look-up tables that remember every colour once converted; an edge-preserving
// adaptive noise filter (colour images through their YCbCr planes, chroma at half resolution); and an
// edge-darkening filter. Failures leave their message in the last-error text.

#include "ImageBuffers.h"

#include <atomic>

typedef void (*TColorSpaceConverter)(const TColorSpacePixel& source, TColorSpacePixel& target);

void ColorSpaceConverterNegative(const TColorSpacePixel& source, TColorSpacePixel& target);
void ColorSpaceConverterBGR2HSI(const TColorSpacePixel& source, TColorSpacePixel& target);
void ColorSpaceConverterHSI2BGR(const TColorSpacePixel& source, TColorSpacePixel& target);
void ColorSpaceConverterBGR2YCbCr(const TColorSpacePixel& source, TColorSpacePixel& target);
void ColorSpaceConverterYCbCr2BGR(const TColorSpacePixel& source, TColorSpacePixel& target);

// A table of 2^24 entries (64 MiB), indexed by c0 + 256 c1 + 65536 c2 of the source pixel and filled
// as colours are met; null when the memory is not there (conversions then run pixel by pixel). Any
// number of threads may convert through one table at once.
TColorSpaceLUTEntry* CreateColorSpaceLUT();
void ReleaseColorSpaceLUT(TColorSpaceLUTEntry* table);
// The tables the colour noise filter makes on its first use and keeps for the life of the process.
extern std::atomic<TColorSpaceLUTEntry*> RGB2YCbCrLUT;
extern std::atomic<TColorSpaceLUTEntry*> YCbCr2RGBLUT;

// View to view (3 or 4 bytes per pixel each, same size; a fourth byte is left alone).
bool ConvertColorSpace(const TImageContainer* source, TImageContainer* target, TColorSpaceConverter converter,
                       TColorSpaceLUTEntry* table);
void ConvertColorSpace(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                       unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                       TColorSpaceConverter converter, TColorSpaceLUTEntry* table);
// View to three planes of width x height bytes, and back.
bool ConvertColorSpace(const TImageContainer* source, unsigned char* plane0, unsigned char* plane1,
                       unsigned char* plane2, TColorSpaceConverter converter, TColorSpaceLUTEntry* table);
bool ConvertColorSpace(const unsigned char* plane0, const unsigned char* plane1, const unsigned char* plane2,
                       TImageContainer* target, TColorSpaceConverter converter, TColorSpaceLUTEntry* table);
void BGRToHSI(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
              unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
              TColorSpaceLUTEntry* table);
void HSIToBGR(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
              unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
              TColorSpaceLUTEntry* table);
void BGRToYCbCr(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                TColorSpaceLUTEntry* table);
void YCbCrToBGR(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                TColorSpaceLUTEntry* table);

// Smooths an 8-bit view from a copy of its pixels (same layout) over windows of (2n + 1)^2 pixels,
// weighting across edges less; pixels nearer than n to an edge keep their values.
bool AdaptiveFilterPlane(const unsigned char* sourceCopy, TImageContainer* target, int halfSize, int strength);
bool ResizeHalf(const TImageContainer* source, TImageContainer* target);
bool ResizeDouble(const TImageContainer* source, TImageContainer* target);
bool AdaptiveFilterColorComponent(TImageContainer* plane, int size, int strength);
bool AdaptiveNoiseFilter(TImageContainer* view, int size, int strength, int chromaStrength);
// 8-, 24- and 32-bit DIBs: 0, or -1.
int NoiseFilter(tagBITMAPINFO* dib, int size, int strength, int chromaStrength);
// Darkens each pixel by |3 x 3 convolution| x strength / 256; 1 or 3 bytes per pixel; the first and last
// rows and columns stay.
bool DarkenEdgeEnhancementFilter(TImageContainer* view, const int* kernel, int strength);
// The edge filter with a vertical-line kernel: 8- and 24-bit DIBs, 0 or -1.
int AntifraudFilter(tagBITMAPINFO* dib, int strength);
