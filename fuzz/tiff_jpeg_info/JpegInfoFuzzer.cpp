// The JPEG marker walk and the image format test on any bytes.

#include "ImageProcessing/JpegImageInfo.h"
#include "ImageProcessing/QdImageFileFormatReader.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CQdImageFileFormatReader formats;
    formats.GetFileFormat(data, size);
    if (size > UINT_MAX)
        return 0;
    JpegImageInfo info;
    if (!info.Read(data, static_cast<unsigned>(size)))
        return 0;
    // Every table offset points into the stream.
    for (uint32_t at : {info.GetQTableAddress(), info.GetDCTableAddress(), info.GetACTableAddress()})
        if (at > size)
            __builtin_trap();
    std::vector<unsigned char> copy(size);
    if (!info.GetImageBuffer(copy.data(), copy.size()) || info.GetImageBuffer(copy.data(), size - 1))
        __builtin_trap();
    return 0;
}
