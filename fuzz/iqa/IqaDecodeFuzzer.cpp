// The image quality library's image layer on any bytes, as every format it decodes: the first byte
// picks the format and the frame, the rest is the file. A decoded image must be a consistent
// bitmap, and an image record must measure it without reading outside it.

#include "Binarization/DIB.h"
#include "ImageTests/ImageInfo.h"
#include "Utility/RasterImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small images keep each run short; the limits themselves are the same code.
    RasterImage::DecodeLimits() = {2048, 1 << 20};
    if (size < 1)
        return 0;
    static const int formats[] = {RasterImage::FormatUnknown, RasterImage::FormatBMP, RasterImage::FormatGIF,
                                  RasterImage::FormatJPG,     RasterImage::FormatPNG, RasterImage::FormatTIF};
    const int format = formats[data[0] % 6];
    const int frame = (data[0] >> 4) % 3;
    RasterImage image;
    image.SetFrame(frame);
    if (image.Decode(data + 1, size - 1, format)) {
        const BITMAPINFOHEADER* header = image.GetDIB();
        if (header == nullptr || header->biWidth != static_cast<int32_t>(image.GetWidth()) ||
            header->biHeight != static_cast<int32_t>(image.GetHeight()) ||
            DIB::SizeOfDIB(header) != image.GetDIBSize() || image.GetWidth() > 2048 || image.GetHeight() > 2048)
            __builtin_trap();
        // Touch every byte of the bitmap.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header);
        unsigned sum = 0;
        for (size_t i = 0; i < image.GetDIBSize(); ++i)
            sum += bytes[i];
        if (sum == 0xFFFFFFFFu)
            __builtin_trap();
    }

    // The record's own path: the copy, the old-style JPEG extraction, the sniffing and the checks.
    RasterImage decoder;
    ImageInfo record;
    record.SetImageType(IQAFront, static_cast<IQAColorTypes>(data[0] % 3), DeliveredImage);
    record.UseImageCtrl(&decoder);
    if (record.UseImage(data + 1, static_cast<int64_t>(size - 1), data[0] & 8 ? 1 : 0, -1)) {
        BITMAPINFOHEADER* bitmap = nullptr;
        record.ConvertImageToDIBInMemory(bitmap);
        record.GetImageWidthIn100th();
        record.GetImageHeightIn10th();
    }
    return 0;
}
