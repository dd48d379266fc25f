#pragma once
// The core's image format reader as this library uses it: TIFF only in little-endian order (as the
// core's), GIF signatures in either letter case, and BMP files with the standard 14-byte file
// header (the information header's size at offset 14).

#include "ImageProcessing/QdImageFileFormatReader.h"

class IQAImageFileFormatReader : public CQdImageFileFormatReader {
public:
    bool IsFileFormatGIF(const void* data, unsigned long size) override;
    bool IsFileFormatBMP(const void* data, unsigned long size) override;
};
