// The core's TIFF reader in the little-endian mode this library uses, and the library's format
// reader, on any bytes.

#include "ImageProcessing/QdTiffImage.h"
#include "Utility/IQAImageFileFormatReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IQAImageFileFormatReader formats;
    const int format = formats.GetFileFormat(data, size);

    QdTiffImage reader;
    reader.SetLittleEndianOnly(true);
    const bool read = reader.Read(data, size);
    if (read && (size < 2 || data[0] != 'I'))
        __builtin_trap(); // only little-endian files are TIFF here
    if (read && format != CQdImageFileFormatReader::TIF)
        __builtin_trap();
    for (unsigned page = 0; page < reader.GetPageCount() && page < 16; ++page) {
        reader.StripByteCount(page, 0, true);
        reader.StripByteCount(page, 1, false);
        reader.XResolution(page);
        reader.YResolution(page);
    }
    QdTiffImage info;
    info.SetLittleEndianOnly(true);
    if (info.ReadImageInfo(data, size) != read)
        __builtin_trap();
    for (unsigned page = 0; page < 3; ++page) {
        size_t length = size;
        const unsigned char* stream = info.ExtractJpeg(data, length, page);
        if (stream != nullptr && length > size)
            __builtin_trap();
    }
    return 0;
}
