#include "ImageProcessing/QdImageFileFormatReader.h"

#include "ImageProcessing/ByteOrder.h"

#include <cstring>

using namespace QDR::ImageProcessing;

CQdImageFileFormatReader::FileFormats CQdImageFileFormatReader::GetFileFormat(const void* data, unsigned long size) {
    if (IsFileFormatTIF(data, size))
        return TIF;
    if (IsFileFormatJPG(data, size))
        return JPG;
    if (IsFileFormatGIF(data, size))
        return GIF;
    if (IsFileFormatBMP(data, size))
        return BMP;
    return UnknownFileFormat;
}

bool CQdImageFileFormatReader::IsFileFormatTIF(const void* data, unsigned long size) {
    const auto* b = static_cast<const uint8_t*>(data);
    return b != nullptr && size >= 8 && b[0] == 'I' && b[1] == 'I' && LoadLE16(b + 2) == 42;
}

bool CQdImageFileFormatReader::IsFileFormatJPG(const void* data, unsigned long size) {
    const auto* b = static_cast<const uint8_t*>(data);
    return b != nullptr && size >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}

bool CQdImageFileFormatReader::IsFileFormatGIF(const void* data, unsigned long size) {
    const auto* b = static_cast<const uint8_t*>(data);
    return b != nullptr && size >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0);
}

bool CQdImageFileFormatReader::IsFileFormatBMP(const void* data, unsigned long size) {
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size < 57 || b[0] != 'B' || b[1] != 'M')
        return false;
    const uint32_t infoSize = LoadLE32(b + 16);
    return infoSize == 12 || infoSize == 40;
}
