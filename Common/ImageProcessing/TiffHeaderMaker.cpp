#include "ImageProcessing/TiffHeaderMaker.h"

#include "ImageProcessing/ByteOrder.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

using namespace QDR::ImageProcessing;

namespace {

constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;
constexpr uint16_t TypeRational = 5;

constexpr uint16_t BitonalTags[] = {256, 257, 258, 259, 262, 266, 273, 274, 277, 278, 279, 282, 283, 296};
constexpr uint16_t TiffTuffTags[] = {256, 257, 259, 262, 273, 278, 279, 282, 283};
constexpr uint16_t JpegTags[] = {254, 256, 257, 258, 259, 262, 266, 273, 274, 277, 278, 279, 280,
                                 281, 282, 283, 284, 296, 512, 513, 514, 515, 519, 520, 521};
constexpr uint16_t JpegColorTags[] = {254, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279,
                                      282, 283, 284, 296, 512, 513, 514, 515, 519, 520, 521};
constexpr uint16_t GrayscaleTags[] = {256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 296};

constexpr unsigned EntryAt(unsigned index) { return 10 + 12 * index; }

// Where the entry of a tag lies in a header of the given tags; 0 when the header has no such tag.
template <size_t N> unsigned EntryOf(const uint16_t (&tags)[N], uint16_t tag) {
    for (unsigned i = 0; i < N; ++i)
        if (tags[i] == tag)
            return EntryAt(i);
    return 0;
}

void PutEntry(uint8_t* header, unsigned at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    StoreLE16(header + at, tag);
    StoreLE16(header + at + 2, type);
    StoreLE32(header + at + 4, count);
    StoreLE32(header + at + 8, value);
}

void PutShortEntry(uint8_t* header, unsigned at, uint16_t tag, uint16_t value) {
    PutEntry(header, at, tag, TypeShort, 1, value);
}

} // namespace

struct TiffHeaderMaker::Layout {
    const uint16_t* tags;
    unsigned count;
    unsigned xResolution, yResolution; // offsets of the rational values
    unsigned bitsPerSample;            // offset of the three values; 0: none
    unsigned EntryOf(uint16_t tag) const {
        for (unsigned i = 0; i < count; ++i)
            if (tags[i] == tag)
                return EntryAt(i);
        return 0;
    }
};

const TiffHeaderMaker::Layout& TiffHeaderMaker::LayoutOf(HeaderSet header) const {
    static const Layout bitonal{BitonalTags, 14, 182, 190, 198};
    static const Layout tiffTuff{TiffTuffTags, 9, 122, 130, 0};
    static const Layout jpeg{JpegTags, 25, 314, 322, 330};
    static const Layout grayscale{GrayscaleTags, 13, 170, 178, 0};
    switch (header) {
    case Bitonal:
        return bitonal;
    case TiffTuff:
        return tiffTuff;
    case Jpeg:
        return jpeg;
    default:
        return grayscale;
    }
}

uint8_t* TiffHeaderMaker::BytesOf(HeaderSet header) {
    switch (header) {
    case Bitonal:
        return m_Bitonal;
    case TiffTuff:
        return m_TiffTuff;
    case Jpeg:
        return m_Jpeg;
    default:
        return m_Grayscale;
    }
}

TiffHeaderMaker::TiffHeaderMaker() {
    const std::pair<uint8_t*, std::pair<unsigned, uint16_t>> headers[] = {
        {m_Bitonal, {BitonalHeaderSize, 14}},     {m_TiffTuff, {TiffTuffHeaderSize, 9}},
        {m_Jpeg, {JpegHeaderSize, 25}},           {m_JpegColor, {JpegColorHeaderSize, 22}},
        {m_Grayscale, {GrayscaleHeaderSize, 13}},
    };
    for (const auto& [bytes, shape] : headers) {
        std::memset(bytes, 0, shape.first);
        bytes[0] = bytes[1] = 'I';
        StoreLE16(bytes + 2, 42);
        StoreLE32(bytes + 4, 8);
        StoreLE16(bytes + 8, shape.second);
    }
    ResetDefaultValues();
}

TiffHeaderMaker::~TiffHeaderMaker() = default;

void TiffHeaderMaker::WriteEntry(unsigned headers, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    for (HeaderSet header : {Bitonal, TiffTuff, Jpeg, Grayscale}) {
        if ((headers & header) == 0)
            continue;
        if (unsigned at = LayoutOf(header).EntryOf(tag))
            PutEntry(BytesOf(header), at, tag, type, count, value);
    }
}

void TiffHeaderMaker::WriteLong(unsigned headers, uint16_t tag, uint32_t value) {
    WriteEntry(headers, tag, TypeLong, 1, value);
}

void TiffHeaderMaker::WriteShort(unsigned headers, uint16_t tag, uint16_t value) {
    WriteEntry(headers, tag, TypeShort, 1, value);
}

void TiffHeaderMaker::WriteRational(unsigned headers, uint16_t tag, uint32_t numerator, uint32_t denominator) {
    for (HeaderSet header : {Bitonal, TiffTuff, Jpeg, Grayscale}) {
        if ((headers & header) == 0)
            continue;
        const Layout& layout = LayoutOf(header);
        const unsigned at = layout.EntryOf(tag);
        if (at == 0)
            continue;
        const unsigned value = tag == TagXResolution ? layout.xResolution : layout.yResolution;
        uint8_t* bytes = BytesOf(header);
        PutEntry(bytes, at, tag, TypeRational, 1, value);
        StoreLE32(bytes + value, numerator);
        StoreLE32(bytes + value + 4, denominator);
    }
}

void TiffHeaderMaker::ResetDefaultValues() {
    const unsigned all = Bitonal | TiffTuff | Jpeg | Grayscale;
    WriteLong(Jpeg, TagNewSubfileType, 0);
    WriteLong(all, TagImageWidth, 0);
    WriteLong(all, TagImageLength, 0);
    WriteShort(all, TagBitsPerSample, 1);
    WriteShort(all, TagCompression, 4);
    WriteShort(all, TagPhotometricInterpretation, 0);
    WriteShort(all, TagFillOrder, 1);
    WriteLong(Bitonal, TagStripOffsets, BitonalHeaderSize);
    WriteLong(TiffTuff, TagStripOffsets, TiffTuffHeaderSize);
    WriteLong(Jpeg, TagStripOffsets, JpegHeaderSize);
    WriteShort(all, TagOrientation, 1);
    WriteShort(all, TagSamplesPerPixel, 1);
    WriteLong(all, TagRowsPerStrip, 0);
    WriteLong(all, TagStripByteCounts, 0);
    WriteShort(all, TagMinSampleValue, 0);
    WriteShort(all, TagMaxSampleValue, 255);
    WriteRational(all, TagXResolution, 200, 1);
    WriteRational(all, TagYResolution, 200, 1);
    WriteShort(all, TagPlanarConfiguration, 1);
    WriteShort(all, TagResolutionUnit, 2);
    WriteShort(all, TagJpegProc, 0);
    WriteLong(all, TagJpegInterchangeFormat, 0);
    WriteLong(all, TagJpegInterchangeFormatLength, 0);
    WriteShort(all, TagJpegRestartInterval, 0);
    WriteLong(all, TagJpegQTables, 0);
    WriteLong(all, TagJpegDCTables, 0);
    WriteLong(all, TagJpegACTables, 0);
    std::memset(m_Bitonal + 198, 0, 6);
    std::memset(m_Jpeg + 330, 0, 6);
}

void TiffHeaderMaker::SetImageWidth(uint32_t width) { WriteLong(Bitonal | TiffTuff | Jpeg | Grayscale, TagImageWidth, width); }

void TiffHeaderMaker::SetImageLength(uint32_t length) {
    WriteLong(Bitonal | TiffTuff | Jpeg | Grayscale, TagImageLength, length);
    WriteLong(Bitonal | TiffTuff | Jpeg | Grayscale, TagRowsPerStrip, length);
}

void TiffHeaderMaker::SetStripByteCount(uint32_t count) {
    WriteLong(Bitonal | TiffTuff | Jpeg | Grayscale, TagStripByteCounts, count);
}

void TiffHeaderMaker::SetCompression(CompressionTypes compression) {
    WriteShort(Bitonal | TiffTuff | Jpeg | Grayscale, TagCompression, compression);
    if (compression == CompressionJpegTiff6 || compression == CompressionJpeg) {
        WriteShort(Bitonal | Jpeg | Grayscale, TagBitsPerSample, 8);
        WriteShort(Bitonal | TiffTuff | Jpeg | Grayscale, TagPhotometricInterpretation, 1);
        WriteShort(Jpeg, TagJpegProc, 1);
        WriteLong(Jpeg, TagJpegInterchangeFormat, JpegHeaderSize);
    }
}

void TiffHeaderMaker::SetBitsPerSample(uint16_t bits) { WriteShort(Bitonal | Jpeg | Grayscale, TagBitsPerSample, bits); }

void TiffHeaderMaker::SetPhotometricInterpretation(bool blackIsZero) {
    WriteShort(Bitonal | TiffTuff | Jpeg | Grayscale, TagPhotometricInterpretation, blackIsZero ? 1 : 0);
}

void TiffHeaderMaker::SetFillOrder(uint16_t order) { WriteShort(Bitonal | Jpeg, TagFillOrder, order); }

void TiffHeaderMaker::SetStripOffset(uint32_t offset, int header) {
    switch (header) {
    case 1:
        WriteLong(Bitonal, TagStripOffsets, offset);
        break;
    case 2:
        WriteLong(Jpeg, TagStripOffsets, offset);
        break;
    case 3:
        WriteLong(TiffTuff, TagStripOffsets, offset);
        break;
    default:
        break;
    }
}

void TiffHeaderMaker::SetOrientation(uint16_t orientation) {
    WriteShort(Bitonal | Jpeg | Grayscale, TagOrientation, orientation);
}

void TiffHeaderMaker::SetSamplesPerPixel(uint16_t samples) {
    WriteShort(Bitonal | Jpeg | Grayscale, TagSamplesPerPixel, samples);
}

void TiffHeaderMaker::SetRowsPerStrip(uint32_t rows) {
    WriteLong(Bitonal | TiffTuff | Jpeg | Grayscale, TagRowsPerStrip, rows);
}

void TiffHeaderMaker::SetMinSampleValue(uint16_t value) { WriteShort(Jpeg, TagMinSampleValue, value); }
void TiffHeaderMaker::SetMaxSampleValue(uint16_t value) { WriteShort(Jpeg, TagMaxSampleValue, value); }

void TiffHeaderMaker::SetXResolution(uint32_t numerator, uint32_t denominator) {
    WriteRational(Bitonal | TiffTuff | Jpeg | Grayscale, TagXResolution, numerator, denominator);
}

void TiffHeaderMaker::SetYResolution(uint32_t numerator, uint32_t denominator) {
    WriteRational(Bitonal | TiffTuff | Jpeg | Grayscale, TagYResolution, numerator, denominator);
}

void TiffHeaderMaker::SetPlanarConfiguration(uint16_t configuration) {
    WriteShort(Jpeg, TagPlanarConfiguration, configuration);
}

void TiffHeaderMaker::SetResolutionUnit(ResolutionUnits unit) {
    WriteShort(Bitonal | Jpeg | Grayscale, TagResolutionUnit, unit);
}

void TiffHeaderMaker::SetJpegProcess(uint16_t process) { WriteShort(Jpeg, TagJpegProc, process); }
void TiffHeaderMaker::SetJpegInterchangeFormat(uint32_t offset) { WriteLong(Jpeg, TagJpegInterchangeFormat, offset); }
void TiffHeaderMaker::SetJpegInterchangeFormatLength(uint32_t length) {
    WriteLong(Jpeg, TagJpegInterchangeFormatLength, length);
}
void TiffHeaderMaker::SetJpegRestartInterval(uint16_t interval) { WriteShort(Jpeg, TagJpegRestartInterval, interval); }

void TiffHeaderMaker::SetJpegQTableAddress(uint32_t offset) {
    WriteLong(Jpeg, TagJpegQTables, offset == 0 ? 0 : offset + JpegHeaderSize);
}
void TiffHeaderMaker::SetJpegDcTableAddress(uint32_t offset) {
    WriteLong(Jpeg, TagJpegDCTables, offset == 0 ? 0 : offset + JpegHeaderSize);
}
void TiffHeaderMaker::SetJpegAcTableAddress(uint32_t offset) {
    WriteLong(Jpeg, TagJpegACTables, offset == 0 ? 0 : offset + JpegHeaderSize);
}

void TiffHeaderMaker::SetBitsPerSampleRGB(uint16_t bits) {
    for (HeaderSet header : {Bitonal, Jpeg}) {
        const Layout& layout = LayoutOf(header);
        uint8_t* bytes = BytesOf(header);
        PutEntry(bytes, layout.EntryOf(TagBitsPerSample), TagBitsPerSample, TypeShort, 3, layout.bitsPerSample);
        for (unsigned i = 0; i < 3; ++i)
            StoreLE16(bytes + layout.bitsPerSample + 2 * i, bits);
    }
}

void TiffHeaderMaker::SetPhotometricInterpretationForColor(uint16_t photometric) {
    WriteShort(Bitonal | TiffTuff | Jpeg, TagPhotometricInterpretation, photometric);
}

void TiffHeaderMaker::FillLong(TagIDs tag, uint32_t value, TiffTagFields& fields) {
    fields.m_Tag = tag;
    fields.m_Type = TypeLong;
    fields.m_Count = 1;
    fields.m_Value = value;
}

void TiffHeaderMaker::FillShort(TagIDs tag, uint16_t value, TiffTagFields& fields) {
    if (tag != 0)
        fields.m_Tag = tag;
    fields.m_Type = TypeShort;
    fields.m_Count = 1;
    fields.m_Value = value;
}

void TiffHeaderMaker::FillRational(const uint8_t* header, TagIDs tag, uint32_t numerator, uint32_t denominator,
                                   TiffTagFields& fields, RationalValueFields& value) {
    fields.m_Tag = tag;
    fields.m_Type = TypeRational;
    fields.m_Count = 1;
    value.m_Numerator = numerator;
    value.m_Denominator = denominator;
    // Compared as numbers: the fraction need not lie in the header for this to be defined.
    fields.m_Value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&value) - reinterpret_cast<uintptr_t>(header));
}

void TiffHeaderMaker::SetTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields) { FillLong(tag, value, fields); }
void TiffHeaderMaker::SetTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields) {
    FillShort(tag, value, fields);
}
void TiffHeaderMaker::SetTagValue(TagIDs tag, unsigned numerator, unsigned denominator, TiffTagFields& fields,
                                  RationalValueFields& value) {
    FillRational(m_Bitonal, tag, numerator, denominator, fields, value);
}
void TiffHeaderMaker::SetTiffTuffTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields) {
    FillLong(tag, value, fields);
}
void TiffHeaderMaker::SetTiffTuffTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields) {
    FillShort(tag, value, fields);
}
void TiffHeaderMaker::SetTiffTuffTagValue(TagIDs tag, unsigned numerator, unsigned denominator,
                                          TiffTagFields& fields, RationalValueFields& value) {
    FillRational(m_TiffTuff, tag, numerator, denominator, fields, value);
}
void TiffHeaderMaker::SetTiffJpegTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields) {
    FillLong(tag, value, fields);
}
void TiffHeaderMaker::SetTiffJpegTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields) {
    FillShort(tag, value, fields);
}
void TiffHeaderMaker::SetTiffJpegTagValue(TagIDs tag, unsigned numerator, unsigned denominator,
                                          TiffTagFields& fields, RationalValueFields& value) {
    FillRational(m_Jpeg, tag, numerator, denominator, fields, value);
}
void TiffHeaderMaker::SetTiffGrayscaleTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields) {
    FillLong(tag, value, fields);
}
void TiffHeaderMaker::SetTiffGrayscaleTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields) {
    FillShort(tag, value, fields);
}
void TiffHeaderMaker::SetTiffGrayscaleTagValue(TagIDs tag, unsigned numerator, unsigned denominator,
                                               TiffTagFields& fields, RationalValueFields& value) {
    FillRational(m_Grayscale, tag, numerator, denominator, fields, value);
}

void TiffHeaderMaker::GetHeader(void*& header, unsigned& length) {
    header = m_Bitonal;
    length = BitonalHeaderSize;
}

void TiffHeaderMaker::GetTiffTuffHeader(void*& header, unsigned& length) {
    header = m_TiffTuff;
    length = TiffTuffHeaderSize;
}

void TiffHeaderMaker::GetTiffJpegHeader(void*& header, unsigned& length) {
    header = m_Jpeg;
    length = JpegHeaderSize;
}

void TiffHeaderMaker::GetTiffJpegColorHeader(void*& header, unsigned& length) {
    // Tables that lay at x in the JPEG file lie at x minus the difference of the header lengths.
    constexpr uint32_t shift = JpegHeaderSize - JpegColorHeaderSize;
    constexpr unsigned bitsAt = 294;
    for (unsigned i = 0; i < sizeof JpegColorTags / sizeof JpegColorTags[0]; ++i) {
        const uint16_t tag = JpegColorTags[i];
        uint8_t* target = m_JpegColor + EntryAt(i);
        std::memcpy(target, m_Jpeg + EntryOf(JpegTags, tag), 12);
        switch (tag) {
        case TagBitsPerSample: {
            // Three samples always: a single value is written three times.
            const uint8_t* source = m_Jpeg + EntryOf(JpegTags, tag);
            if (LoadLE32(source + 4) == 3)
                std::memcpy(m_JpegColor + bitsAt, m_Jpeg + 330, 6);
            else
                for (unsigned s = 0; s < 3; ++s)
                    StoreLE16(m_JpegColor + bitsAt + 2 * s, LoadLE16(source + 8));
            StoreLE32(target + 4, 3);
            StoreLE32(target + 8, bitsAt);
            break;
        }
        case TagStripOffsets:
        case TagJpegInterchangeFormat:
            StoreLE32(target + 8, JpegColorHeaderSize);
            break;
        case TagXResolution:
            StoreLE32(target + 8, 278);
            break;
        case TagYResolution:
            StoreLE32(target + 8, 286);
            break;
        case TagJpegQTables:
        case TagJpegDCTables:
        case TagJpegACTables:
            if (uint32_t value = LoadLE32(target + 8))
                StoreLE32(target + 8, value - shift);
            break;
        default:
            break;
        }
    }
    std::memcpy(m_JpegColor + 278, m_Jpeg + 314, 16);
    header = m_JpegColor;
    length = JpegColorHeaderSize;
}

void TiffHeaderMaker::GetTiffGrayscaleHeader(void*& header, unsigned& length) {
    for (unsigned i = 0; i < sizeof GrayscaleTags / sizeof GrayscaleTags[0]; ++i) {
        const uint16_t tag = GrayscaleTags[i];
        uint8_t* target = m_Grayscale + EntryAt(i);
        std::memcpy(target, m_Jpeg + EntryOf(JpegTags, tag), 12);
        switch (tag) {
        case TagBitsPerSample:
            // No room for three values here: one value, the first of the JPEG header's three.
            if (LoadLE32(target + 4) == 3)
                PutShortEntry(m_Grayscale, EntryAt(i), TagBitsPerSample, LoadLE16(m_Jpeg + 330));
            break;
        case TagStripOffsets:
            StoreLE32(target + 8, GrayscaleHeaderSize);
            break;
        case TagXResolution:
            StoreLE32(target + 8, 170);
            break;
        case TagYResolution:
            StoreLE32(target + 8, 178);
            break;
        default:
            break;
        }
    }
    std::memcpy(m_Grayscale + 170, m_Jpeg + 314, 16);
    header = m_Grayscale;
    length = GrayscaleHeaderSize;
}
