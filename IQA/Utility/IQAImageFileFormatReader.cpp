#include "Utility/IQAImageFileFormatReader.h"

#include <strings.h>

#include <cstdint>

bool IQAImageFileFormatReader::IsFileFormatGIF(const void* data, unsigned long size) {
    const auto* b = static_cast<const char*>(data);
    return b != nullptr && size >= 6 && (strncasecmp(b, "GIF87A", 6) == 0 || strncasecmp(b, "GIF89A", 6) == 0);
}

bool IQAImageFileFormatReader::IsFileFormatBMP(const void* data, unsigned long size) {
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size < 55 || b[0] != 'B' || b[1] != 'M')
        return false;
    const uint32_t headerSize = b[14] | (b[15] << 8) | (b[16] << 16) | (static_cast<uint32_t>(b[17]) << 24);
    return headerSize == 12 || headerSize == 40;
}
