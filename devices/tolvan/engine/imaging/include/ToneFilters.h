#pragma once
// Point operations on the tone of an image, a two-stage histogram stretch, and two smoothing filters.
// View forms work on a TImageContainer and answer a bool; DIB forms build the view as
// BitmapInfoToImageContainer does and answer 0, or -1 on failure. Failures leave their message in the
// last-error text (ImageBuffers.h) and the image unchanged.

#include "ImageBuffers.h"

// Replaces every byte of the view's rows (the whole row distance) by its map entry. true.
bool ApplyColorMap(TImageContainer* view, const unsigned char* map);
// Each channel moves from the pixel's grey (blue + 2 green + red) / 4 by factor / 256 (256 unchanged, 0
// grey), at most 32768 x 256 either way; 3 or 4 bytes per pixel. The DIB form takes the real factor
// (at most 32768 either way).
bool AdjustSaturation(TImageContainer* view, int factor);
int AdjustSaturation(tagBITMAPINFO* dib, float factor);
// gamma above 0 and finite (1 unchanged).
int AdjustGamma(tagBITMAPINFO* dib, float gamma);
// brightness -1 to 1, contrast -1 or more and finite (0 and 0 unchanged).
int AdjustBrightnessContrast(tagBITMAPINFO* dib, float brightness, float contrast);

// Counts the byte values of the first width x bytes-per-pixel bytes of every row; their number.
unsigned int ComputeHistogram(const TImageContainer* view, unsigned int* histogram);
// The levels one past those at which the darkest lowCount and the brightest highCount values are
// reached (0 and 255 for counts of 0).
void GetHistogramStretchLimits(const unsigned int* histogram, unsigned int lowCount, unsigned int highCount,
                               int* low, int* high);
int GetHistogramMean(const unsigned int* histogram);
// 0 up to low, 255 from high on, a straight line between.
void CreateStretchColorMap(int low, int high, unsigned char* map);
// Stretches the darkest and brightest 1/10000 out, smooths (the Gaussian for a negative strength), then
// makes the darkest fraction of the values (everything up to the mean for a negative fraction) black
// and spreads the rest over the full range. The fraction must be finite.
int HighlightHistogramStretch(tagBITMAPINFO* dib, float backgroundFraction, float strength);

// Recursive exponential smoothing, both directions of rows and columns; source and target may be the
// same view. The strength is above 0 and finite (strengths so large that the arithmetic would
// overflow are refused too).
bool IIRSmoothFilter(const TImageContainer* source, TImageContainer* target, float strength);
// The kernel (4, 15, 26, 15, 4) / 64 down the columns, then along the rows, each row taken as the
// target's row distance long. Both row distances must hold width x bytes-per-pixel bytes.
bool GaussSmoothFilter5(const TImageContainer* source, TImageContainer* target);
// The Gaussian for a negative strength, the recursive filter otherwise: 1 or 0.
int SmoothFilter(const unsigned char* sourcePixels, int sourceBytesPerPixel, int sourceStride,
                 unsigned char* targetPixels, int targetBytesPerPixel, int targetStride, int width, int height,
                 float strength);
