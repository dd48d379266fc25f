#include "PellixImageUtility.h"

#include "ImageProcessing/ByteOrder.h"
#include "ImageProcessing/JpegImageInfo.h"
#include "ImageProcessing/TiffHeaderMaker.h"
#include "MorrowTiffHeaderMaker.h"
#include "ZuvuvAVIZ/TIFF_FileReader.h"
#include "ZuvuvAVIZ/TIFF_ImageFileDirectory.h"
#include "ZuvuvAVIZ/TIFF_Tag.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

namespace {

using QDR::ImageProcessing::LoadLE16;
using QDR::ImageProcessing::LoadLE32;

// The first value of a SHORT, LONG or BYTE tag, read from the entry or (for an array that does
// not fit in it) from the file, never outside the given bytes.
bool FirstValue(const TIFF_Tag* tag, const uint8_t* file, size_t length, uint32_t& value) {
    if (tag == nullptr || tag->GetValueCount() == 0)
        return false;
    const uint32_t raw = tag->GetValueAsLong();
    const uint32_t count = tag->GetValueCount();
    switch (tag->GetDataType()) {
    case TIFF_Byte:
        value = count <= 4 ? (raw & 0xFF) : (uint64_t(raw) + 1 <= length ? file[raw] : 0);
        return count <= 4 || uint64_t(raw) + 1 <= length;
    case TIFF_Short:
        if (count <= 2) {
            value = raw & 0xFFFF;
            return true;
        }
        if (uint64_t(raw) + 2 > length)
            return false;
        value = LoadLE16(file + raw);
        return true;
    case TIFF_Long:
        if (count <= 1) {
            value = raw;
            return true;
        }
        if (uint64_t(raw) + 4 > length)
            return false;
        value = LoadLE32(file + raw);
        return true;
    default:
        return false;
    }
}

// The first of two tags that exists.
bool EitherValue(TIFF_ImageFileDirectory* directory, TIFF_TagTypes first, TIFF_TagTypes second,
                 const uint8_t* file, size_t length, uint32_t& value) {
    if (TIFF_Tag* tag = directory->GetTag(first))
        return FirstValue(tag, file, length, value);
    if (TIFF_Tag* tag = directory->GetTag(second))
        return FirstValue(tag, file, length, value);
    return false;
}

// The first image directory of a TIFF file in memory, or null when the file does not read.
TIFF_ImageFileDirectory* FirstDirectory(TIFF_FileReader& reader, const void* tiff, int length) {
    if (tiff == nullptr || length <= 0 || !reader.Read(tiff, length))
        return nullptr;
    return reader.GetIFD(1);
}

// Where the image's one strip lies: the JPEG interchange tags, or else the strip tags.
bool StripPlace(TIFF_ImageFileDirectory* directory, const uint8_t* file, size_t length, uint32_t& offset,
                uint32_t& count) {
    return EitherValue(directory, TIFF_JPEGInterchangeFormat, TIFF_StripOffsets, file, length, offset) &&
           EitherValue(directory, TIFF_JPEGInterchangeFormatLength, TIFF_StripByteCounts, file, length, count);
}

uint32_t PixelsPerInch(uint32_t pixelsPerMetre) {
    return static_cast<uint32_t>(pixelsPerMetre / 39.37 + 0.5);
}

// An image that cannot have the memory it needs is not made: the call answers false and the last
// image stays (the image is only replaced once the new one is whole).
template <class Body> bool Refusing(Body&& body) {
    try {
        return body();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool PellixImageUtility::CreateTiffWrappedJpeg(const void* jpeg, int length, int bitsPerPixel, uint16_t photometric) {
    return Refusing([&]() -> bool {
        const auto* bytes = static_cast<const uint8_t*>(jpeg);
        const size_t size = length > 0 && jpeg != nullptr ? static_cast<size_t>(length) : 0;
        // Only what starts as a JPEG stream is wrapped: anything else would be handed on as an image
        // that no reader can open. A stream cut after its start is wrapped as it is.
        if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
            return false;
        JpegImageInfo info;
        info.Read(jpeg, static_cast<unsigned>(size));

        TiffHeaderMaker maker;
        maker.SetCompression(TiffHeaderMaker::CompressionJpegTiff6);
        maker.SetImageWidth(info.GetImageWidth());
        maker.SetImageLength(info.GetImageLength());
        maker.SetXResolution(info.GetXResolution(), 1);
        maker.SetYResolution(info.GetYResolution(), 1);
        maker.SetStripByteCount(static_cast<uint32_t>(size));
        maker.SetJpegInterchangeFormatLength(static_cast<uint32_t>(size));
        maker.SetJpegQTableAddress(info.GetQTableAddress());
        maker.SetJpegDcTableAddress(info.GetDCTableAddress());
        maker.SetJpegAcTableAddress(info.GetACTableAddress());
        maker.SetOrientation(1);

        void* header = nullptr;
        unsigned headerLength = 0;
        if (bitsPerPixel < 9) {
            maker.SetBitsPerSample(static_cast<uint16_t>(bitsPerPixel));
            maker.GetTiffJpegHeader(header, headerLength);
        } else {
            maker.SetCompression(TiffHeaderMaker::CompressionJpegTiff6);
            maker.SetSamplesPerPixel(3);
            maker.SetBitsPerSampleRGB(static_cast<uint16_t>(bitsPerPixel / 3));
            maker.SetPhotometricInterpretationForColor(photometric);
            maker.GetTiffJpegColorHeader(header, headerLength);
        }
        QDR::Util::ByteBuffer image;
        image.Assign(static_cast<const uint8_t*>(header), headerLength);
        image.Reserve(headerLength + size);
        image.Append(bytes, size);
        m_Image = std::move(image);
        return true;
    });
}

bool PellixImageUtility::CreateTiffWrappedBmp(const void* bmp, int length) {
    return Refusing([&]() -> bool {
        const auto* file = static_cast<const uint8_t*>(bmp);
        const uint64_t size = length > 0 && bmp != nullptr ? static_cast<uint64_t>(length) : 0;
        constexpr uint64_t HeadersSize = 14 + 40;
        if (size < HeadersSize || file[0] != 'B' || file[1] != 'M')
            return false;
        const uint32_t dataOffset = LoadLE32(file + 10);
        const int32_t width = static_cast<int32_t>(LoadLE32(file + 18));
        const int32_t height = static_cast<int32_t>(LoadLE32(file + 22));
        const uint16_t bits = LoadLE16(file + 28);
        const uint32_t xPerMetre = LoadLE32(file + 38);
        const uint32_t yPerMetre = LoadLE32(file + 42);
        // Bottom-up rows of 1, 8 or 24 bits only; every row must lie inside the given bytes.
        if (width <= 0 || height <= 0 || (bits != 1 && bits != 8 && bits != 24) || dataOffset < HeadersSize)
            return false;
        const uint64_t rowBytes = bits == 1 ? (uint64_t(width) - 1) / 8 + 1 : uint64_t(width) * (bits / 8);
        const uint64_t stride = (rowBytes + 3) / 4 * 4;
        if (dataOffset + stride * uint64_t(height - 1) + rowBytes > size ||
            rowBytes * uint64_t(height) > UINT32_MAX)
            return false;

        TiffHeaderMaker maker;
        maker.SetImageWidth(static_cast<uint32_t>(width));
        maker.SetImageLength(static_cast<uint32_t>(height));
        maker.SetRowsPerStrip(static_cast<uint32_t>(height));
        maker.SetResolutionUnit(TiffHeaderMaker::ResolutionUnitInch);
        maker.SetOrientation(4); // rows bottom to top, as the bitmap stores them
        maker.SetCompression(TiffHeaderMaker::CompressionNone);
        maker.SetPhotometricInterpretation(true);
        maker.SetXResolution(PixelsPerInch(xPerMetre), 1);
        maker.SetYResolution(PixelsPerInch(yPerMetre), 1);
        maker.SetBitsPerSample(bits);
        maker.SetSamplesPerPixel(1);
        maker.SetStripByteCount(static_cast<uint32_t>(rowBytes * uint64_t(height)));

        void* header = nullptr;
        unsigned headerLength = 0;
        if (bits == 8) {
            maker.GetTiffGrayscaleHeader(header, headerLength);
        } else {
            if (bits == 24) {
                maker.SetSamplesPerPixel(3);
                maker.SetBitsPerSampleRGB(8);
                maker.SetPhotometricInterpretationForColor(2);
            }
            maker.GetHeader(header, headerLength);
        }
        // The rows go straight behind the header, bottom row first as the bitmap stores them.
        QDR::Util::ByteBuffer image;
        image.Resize(headerLength + static_cast<size_t>(rowBytes * uint64_t(height)));
        uint8_t* out = image.GetAddress();
        std::memcpy(out, header, headerLength);
        out += headerLength;
        for (int32_t row = 0; row < height; ++row, out += rowBytes) {
            const uint8_t* source = file + dataOffset + stride * uint64_t(row);
            if (bits != 24) {
                std::memcpy(out, source, rowBytes);
                continue;
            }
            // A bitmap's pixels are blue, green, red: a TIFF's RGB rows are red, green, blue.
            for (int32_t x = 0; x < width; ++x) {
                out[3 * x] = source[3 * x + 2];
                out[3 * x + 1] = source[3 * x + 1];
                out[3 * x + 2] = source[3 * x];
            }
        }
        m_Image = std::move(image);
        return true;
    });
}

bool PellixImageUtility::StripTiffHeaderFromJpeg(const void* tiff, int length) {
    return Refusing([&]() -> bool {
        TIFF_FileReader reader;
        TIFF_ImageFileDirectory* directory = FirstDirectory(reader, tiff, length);
        if (directory == nullptr)
            return false;
        const auto* file = static_cast<const uint8_t*>(tiff);
        const size_t size = static_cast<size_t>(length);
        uint32_t compression = 0;
        // JPEG compressions only: another strip is no JPEG stream.
        if (!FirstValue(directory->GetTag(TIFF_Compression), file, size, compression) ||
            (compression != 6 && compression != 7))
            return false;
        uint32_t offset = 0, count = 0;
        if (!StripPlace(directory, file, size, offset, count))
            return false;
        if (uint64_t(offset) + count > size)
            return false;
        QDR::Util::ByteBuffer image(file + offset, count);
        m_Image = std::move(image);
        return true;
    });
}

bool PellixImageUtility::RebuildTiffHeader(const void* tiff, int length, int option) {
    return Refusing([&]() -> bool {
        if (option != 0)
            return false;
        TIFF_FileReader reader;
        TIFF_ImageFileDirectory* directory = FirstDirectory(reader, tiff, length);
        if (directory == nullptr)
            return false;
        const auto* file = static_cast<const uint8_t*>(tiff);
        const size_t size = static_cast<size_t>(length);
        uint32_t offset = 0, compression = 0, count = 0;
        if (!FirstValue(directory->GetTag(TIFF_Compression), file, size, compression) || compression != 4)
            return false;
        if (!StripPlace(directory, file, size, offset, count))
            return false;

        MorrowTiffHeaderMaker maker;
        uint32_t value = 0;
        auto has = [&](TIFF_TagTypes id) { return FirstValue(directory->GetTag(id), file, size, value); };
        if (has(TIFF_ImageWidth))
            maker.SetImageWidth(value);
        if (has(TIFF_ImageLength))
            maker.SetImageLength(value);
        if (has(TIFF_BitsPerSample))
            maker.SetBitsPerSample(static_cast<uint16_t>(value));
        maker.SetCompression(MorrowTiffHeaderMaker::CompressionCcittGroup4);
        if (has(TIFF_Photometric))
            maker.SetPhotometricInterpretation(value == 1);
        if (has(TIFF_Orientation))
            maker.SetOrientation(static_cast<uint16_t>(value));
        if (has(TIFF_SamplesPerPixel))
            maker.SetSamplesPerPixel(static_cast<uint16_t>(value));
        if (has(TIFF_RowsPerStrip))
            maker.SetRowsPerStrip(value);
        if (TIFF_Tag* x = directory->GetTag(TIFF_XResolution))
            maker.SetXResolution(x->GetNumerator(), x->GetDenominator());
        if (TIFF_Tag* y = directory->GetTag(TIFF_YResolution))
            maker.SetYResolution(y->GetNumerator(), y->GetDenominator());
        if (has(TIFF_ResolutionUnit))
            maker.SetResolutionUnit(static_cast<MorrowTiffHeaderMaker::ResolutionUnits>(value));
        maker.SetStripOffset(MorrowTiffHeaderMaker::HeaderSize, 0);
        maker.SetStripByteCount(count);
        if (uint64_t(offset) + count > size)
            return false;

        void* header = nullptr;
        uint32_t headerLength = 0;
        maker.GetHeader(header, headerLength);
        QDR::Util::ByteBuffer image;
        image.Reserve(headerLength + count);
        image.Assign(static_cast<const uint8_t*>(header), headerLength);
        image.Append(file + offset, count);
        m_Image = std::move(image);
        return true;
    });
}
