#include "MorrowTiffHeaderMaker.h"

#include "ImageProcessing/ByteOrder.h"

#include <cstring>

namespace {

constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;
constexpr uint16_t TypeRational = 5;

// The directory's entries, in their fixed order.
constexpr uint16_t EntryTags[14] = {254, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 296};

using QDR::ImageProcessing::StoreLE16;
using QDR::ImageProcessing::StoreLE32;

} // namespace

MorrowTiffHeaderMaker::MorrowTiffHeaderMaker() {
    std::memset(m_Header, 0, sizeof(m_Header));
    m_Header[0] = 'I';
    m_Header[1] = 'I';
    StoreLE16(m_Header + 2, 42);
    StoreLE32(m_Header + 4, 8);
    StoreLE16(m_Header + 8, 14);
    ResetDefaultValues();
}

MorrowTiffHeaderMaker::~MorrowTiffHeaderMaker() = default;

int MorrowTiffHeaderMaker::IndexOf(uint16_t tag) const {
    for (int i = 0; i < 14; ++i) {
        if (EntryTags[i] == tag)
            return i;
    }
    return -1;
}

void MorrowTiffHeaderMaker::WriteEntry(uint16_t tag, uint16_t type, uint32_t value) {
    int index = IndexOf(tag);
    if (index < 0)
        return;
    uint8_t* entry = Entry(index);
    StoreLE16(entry, tag);
    StoreLE16(entry + 2, type);
    StoreLE32(entry + 4, 1);
    StoreLE32(entry + 8, value);
}

void MorrowTiffHeaderMaker::SetTagValue(uint16_t tag, uint32_t value) { WriteEntry(tag, TypeLong, value); }

void MorrowTiffHeaderMaker::SetTagValue(uint16_t tag, uint16_t value, bool) {
    // A SHORT stands in the low two bytes of the value field; the high two stay zero.
    WriteEntry(tag, TypeShort, value);
}

void MorrowTiffHeaderMaker::SetTagValue(uint16_t tag, uint32_t numerator, uint32_t denominator, uint32_t offset) {
    StoreLE32(m_Header + offset, numerator);
    StoreLE32(m_Header + offset + 4, denominator);
    WriteEntry(tag, TypeRational, offset);
}

void MorrowTiffHeaderMaker::ResetDefaultValues() {
    SetTagValue(NewSubfileType, uint32_t(0));
    SetTagValue(ImageWidth, uint32_t(0));
    SetTagValue(ImageLength, uint32_t(0));
    SetTagValue(BitsPerSample, uint16_t(1), false);
    SetTagValue(Compression, uint16_t(4), false);
    SetTagValue(PhotometricInterpretation, uint16_t(0), false);
    SetTagValue(StripOffsets, HeaderSize);
    SetTagValue(Orientation, uint16_t(1), false);
    SetTagValue(SamplesPerPixel, uint16_t(1), false);
    SetTagValue(RowsPerStrip, uint32_t(0));
    SetTagValue(StripByteCounts, uint32_t(0));
    SetTagValue(XResolution, 200, 1, XResolutionOffset);
    SetTagValue(YResolution, 200, 1, YResolutionOffset);
    SetTagValue(ResolutionUnit, uint16_t(2), false);
}

void MorrowTiffHeaderMaker::SetImageWidth(uint32_t width) { SetTagValue(ImageWidth, width); }

void MorrowTiffHeaderMaker::SetImageLength(uint32_t length) {
    SetTagValue(ImageLength, length);
    SetTagValue(RowsPerStrip, length);
}

void MorrowTiffHeaderMaker::SetStripByteCount(uint32_t count) { SetTagValue(StripByteCounts, count); }
void MorrowTiffHeaderMaker::SetCompression(CompressionTypes compression) {
    SetTagValue(Compression, static_cast<uint16_t>(compression), false);
}
void MorrowTiffHeaderMaker::SetBitsPerSample(uint16_t bits) { SetTagValue(BitsPerSample, bits, false); }
void MorrowTiffHeaderMaker::SetPhotometricInterpretation(bool blackIsZero) {
    SetTagValue(PhotometricInterpretation, uint16_t(blackIsZero ? 1 : 0), false);
}
void MorrowTiffHeaderMaker::SetStripOffset(uint32_t offset, int) { SetTagValue(StripOffsets, offset); }
void MorrowTiffHeaderMaker::SetOrientation(uint16_t orientation) { SetTagValue(Orientation, orientation, false); }
void MorrowTiffHeaderMaker::SetSamplesPerPixel(uint16_t samples) { SetTagValue(SamplesPerPixel, samples, false); }
void MorrowTiffHeaderMaker::SetRowsPerStrip(uint32_t rows) { SetTagValue(RowsPerStrip, rows); }
void MorrowTiffHeaderMaker::SetXResolution(uint32_t numerator, uint32_t denominator) {
    SetTagValue(XResolution, numerator, denominator, XResolutionOffset);
}
void MorrowTiffHeaderMaker::SetYResolution(uint32_t numerator, uint32_t denominator) {
    SetTagValue(YResolution, numerator, denominator, YResolutionOffset);
}
void MorrowTiffHeaderMaker::SetResolutionUnit(ResolutionUnits unit) {
    SetTagValue(ResolutionUnit, static_cast<uint16_t>(unit), false);
}

void MorrowTiffHeaderMaker::GetHeader(void*& header, uint32_t& size) {
    header = m_Header;
    size = HeaderSize;
}
