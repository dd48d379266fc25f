// Feature extractors of the recogniser and the table that picks one by its dictionary's request.
#pragma once

#include <cstdint>

#include "GlyvonSeg.h"

// (top row, row bytes, height, x, width, output, work) -> 0, or -1 for a rectangle it cannot take.
using FeatureExtractor = int (*)(const uint8_t* top, int row_bytes, int height, int x, int width, int16_t* out,
                                 void* work);

// Largest side of a character the extractors take.
constexpr int kFeatureMaxSide = 266;
constexpr int kDirectionalWorkSize = (kFeatureMaxSide + 2) * (kFeatureMaxSide + 2);

// Null for an unknown request (the size is then not written).
GLYVON_LOCAL FeatureExtractor OFE_getFeatureExtractionFunction(int type, int columns, int rows, int directions,
                                                               int reserved, int* work_size);

#define GLYVON_DIRECTIONAL(k, n)                                                                            \
    GLYVON_LOCAL int OFE_featureExtraction##k##x##k##Gauss##n##x##n(const uint8_t* top, int row_bytes,       \
                                                                   int height, int x, int width,            \
                                                                   int16_t* out, void* work);               \
    GLYVON_LOCAL int OFE_featureExtraction##k##x##k##Gauss##n##x##n##MemorySize();
GLYVON_DIRECTIONAL(3, 4)
GLYVON_DIRECTIONAL(3, 5)
GLYVON_DIRECTIONAL(3, 6)
GLYVON_DIRECTIONAL(3, 7)
GLYVON_DIRECTIONAL(5, 4)
GLYVON_DIRECTIONAL(5, 5)
GLYVON_DIRECTIONAL(5, 6)
GLYVON_DIRECTIONAL(5, 7)
#undef GLYVON_DIRECTIONAL

// Gradient features for the quadratic discriminant: 576 floats written through `out`.
GLYVON_LOCAL int OFE_featureExtractionMqdf(const uint8_t* top, int row_bytes, int height, int x, int width,
                                           int16_t* out, void* work);
// The gray entry reverses the image's rows in place.
GLYVON_LOCAL int OFE_featureExtractionMqdfGray(uint8_t* image, int pitch, int height, int reserved, int width,
                                               float* out, void* work);
GLYVON_LOCAL int OFE_featureExtractionMqdfMemorySize();
GLYVON_LOCAL int MakeFvec(const uint8_t* image, int pitch, int height, int width, float* out, uint8_t* work);
// 0-15 the main directions, 16-31 the ones between them.
GLYVON_LOCAL int mqdf_direction(float angle);
GLYVON_LOCAL void AreaResample99(const uint8_t* image, int pitch, int height, int width, uint8_t* sample);
GLYVON_LOCAL int weigtr(const float* plane, int planeColumns, int planeRows, float* out, int outColumns, int outRows,
                        const float* kernel, int kernelColumns, int kernelRows, int marginX, int marginY, int stepX,
                        int stepY, int* error);

// Numeral features: 64 values, 4 directions on a 4 x 4 grid.
GLYVON_LOCAL int OFE_featureExtractionNumrecog(const uint8_t* top, int row_bytes, int height, int x, int width,
                                               int16_t* out, void* work);
GLYVON_LOCAL int OFE_featureExtractionNumrecogMemorySize();
