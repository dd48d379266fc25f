// The multi-page TIFF reader on any bytes: every page property, every tag and the JPEG stream.

#include "ImageProcessing/QdTiffImage.h"

#include <cstddef>
#include <cstdint>

namespace {

void AskEverything(const QdTiffImage& image) {
    for (unsigned page = 0; page <= image.GetPageCount() && page < 64; ++page) {
        image.ImageWidth(page);
        image.ImageHeight(page);
        const uint32_t strips = image.StripCount(page);
        for (uint32_t s = 0; s <= strips && s < 64; ++s) {
            image.StripOffset(page, s);
            image.StripByteCount(page, s);
        }
        image.StripByteCount(page, 0, true);
        image.Orientation(page);
        image.Compression(page);
        image.XPixelsPerInch(page);
        image.YPixelsPerInch(page);
        image.ImageWidthInInches(page);
        image.ImageHeightInInches(page);
        image.JPEGInterchangeFormatOffset(page);
        image.JPEGInterchangeFormatByteCount(page);
        for (const CQdTiffImageFileDirectoryEntry& entry : image.GetTags(page)) {
            double fraction = 0;
            uint16_t small = 0;
            int32_t value = 0;
            for (uint32_t i = 0; i < entry.GetTagCount() && i < 8; ++i) {
                image.GetValue(entry, fraction, i);
                image.GetValue(entry, small, i);
                image.GetValue(entry, value, i);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QdTiffImage image;
    image.ReadImageInfo(data, size);
    AskEverything(image);
    const unsigned pages = image.GetPageCount();

    // The copying read must see the same pages.
    QdTiffImage copy;
    copy.Read(data, size);
    if (copy.GetPageCount() != pages)
        __builtin_trap();

    for (unsigned page = 0; page < 2; ++page) {
        size_t length = size;
        const unsigned char* stream = image.ExtractJpeg(data, length, page);
        if (stream != nullptr && length > size)
            __builtin_trap();
    }
    return 0;
}
