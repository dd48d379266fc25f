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
