#pragma once
// Turns one device image at a time into the TIFF the core takes, without touching a pixel: a
// ready-made header before a JPEG stream or a bitmap's rows, the JPEG stream out of a TIFF, or
// the fixed header before a group 4 strip. The result stays here until the next success.

#include "Util/ByteBuffer.h"

#include <cstdint>

class PellixImageUtility {
public:
    PellixImageUtility() = default;
    PellixImageUtility(const PellixImageUtility&) = delete;
    PellixImageUtility& operator=(const PellixImageUtility&) = delete;

    // Every operation answers false, and keeps the last image, when the memory for the new one
    // cannot be had.

    // Null and 0 while no image was made.
    void* GetImageAddress() { return m_Image.GetAddress(); }
    int64_t GetImageByteCount() const { return static_cast<int64_t>(m_Image.GetSize()); }

    // Up to 8 bits a grey JPEG header; above, three samples of bits / 3 with the given photometric
    // interpretation. False, the image kept, for a stream that does not start as a JPEG one.
    bool CreateTiffWrappedJpeg(const void* jpeg, int length, int bitsPerPixel, uint16_t photometric);
    // A bottom-up bitmap of 1, 8 or 24 bits (24 bits become RGB rows); false, the image kept, for
    // a bitmap whose header or rows do not fit in `length` or whose depth is another.
    bool CreateTiffWrappedBmp(const void* bmp, int length);
    // The JPEG stream of the first image of a JPEG-in-TIFF file.
    bool StripTiffHeaderFromJpeg(const void* tiff, int length);
    // The first image of a group 4 TIFF under the fixed 256-byte header; option must be 0.
    bool RebuildTiffHeader(const void* tiff, int length, int option);

private:
    QDR::Util::ByteBuffer m_Image;
};
