#pragma once
// Tells from its first bytes whether an image held in memory is a TIFF, JPEG, GIF or BMP image.

#include <cstdint>

class CQdImageFileFormatReader {
public:
    enum FileFormats { UnknownFileFormat = -1, TIF = 0, JPG = 1, GIF = 2, BMP = 3 };

    // The first test that answers true, in the order TIF, JPG, GIF, BMP.
    FileFormats GetFileFormat(const void* data, unsigned long size);

    // Little-endian TIFF only.
    virtual bool IsFileFormatTIF(const void* data, unsigned long size);
    virtual bool IsFileFormatJPG(const void* data, unsigned long size);
    virtual bool IsFileFormatGIF(const void* data, unsigned long size);
    // The system's device bitmaps: the information header starts at 16.
    virtual bool IsFileFormatBMP(const void* data, unsigned long size);
};
