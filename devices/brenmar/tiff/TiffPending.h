#pragma once
// Converters and the quality grading that the alternative bitonal image calls, built by later
// work; until then each answers its failure path.

namespace brm::tiff::pending {

int funcConvGrayImageEdgeDetectBW(void* image, const char* target, int value, int options);
int funcConvImageToFile(void* image, int threshold, int kind, int depth, int format, const char* target);
int funcConvGrayImageArea(void* image, const char* target, void* output, int size);
int IQAStatus(const char* file, int page, int update, const char* output, int tests, int maxSpeckles,
              int minMicrQuality, int maxBentCorner, char* codeLine1, char* codeLine2, char* codeLine3, int left,
              int top, int right, int bottom, int* results);

} // namespace brm::tiff::pending
