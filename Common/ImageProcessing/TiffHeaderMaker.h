#pragma once
// Five ready-made little-endian TIFF headers for single-page, single-strip images whose data
// follow the header directly: bitonal, short bitonal, JPEG, JPEG colour and grayscale. Setters
// write values into every header that holds the tag; getters hand out the header in place.

#include <cstdint>

class TiffHeaderMaker {
public:
    struct TiffTagFields {
        uint16_t m_Tag;
        uint16_t m_Type;
        uint32_t m_Count;
        uint32_t m_Value;
    };
    struct RationalValueFields {
        uint32_t m_Numerator;
        uint32_t m_Denominator;
    };
    enum TagIDs : uint16_t {
        TagNewSubfileType = 254,
        TagImageWidth = 256,
        TagImageLength = 257,
        TagBitsPerSample = 258,
        TagCompression = 259,
        TagPhotometricInterpretation = 262,
        TagFillOrder = 266,
        TagStripOffsets = 273,
        TagOrientation = 274,
        TagSamplesPerPixel = 277,
        TagRowsPerStrip = 278,
        TagStripByteCounts = 279,
        TagMinSampleValue = 280,
        TagMaxSampleValue = 281,
        TagXResolution = 282,
        TagYResolution = 283,
        TagPlanarConfiguration = 284,
        TagResolutionUnit = 296,
        TagJpegProc = 512,
        TagJpegInterchangeFormat = 513,
        TagJpegInterchangeFormatLength = 514,
        TagJpegRestartInterval = 515,
        TagJpegQTables = 519,
        TagJpegDCTables = 520,
        TagJpegACTables = 521,
    };
    enum CompressionTypes : uint16_t {
        CompressionNone = 1,
        CompressionCcittGroup4 = 4,
        CompressionJpegTiff6 = 6,
        CompressionJpeg = 7,
    };
    enum ResolutionUnits : uint16_t {
        ResolutionUnitNone = 1,
        ResolutionUnitInch = 2,
        ResolutionUnitCentimetre = 3,
    };

    static constexpr unsigned BitonalHeaderSize = 204;
    static constexpr unsigned TiffTuffHeaderSize = 138;
    static constexpr unsigned JpegHeaderSize = 336;
    static constexpr unsigned JpegColorHeaderSize = 300;
    static constexpr unsigned GrayscaleHeaderSize = 186;

    TiffHeaderMaker();
    virtual ~TiffHeaderMaker();

    void ResetDefaultValues();

    void SetImageWidth(uint32_t width);
    void SetImageLength(uint32_t length); // also RowsPerStrip
    void SetStripByteCount(uint32_t count);
    void SetCompression(CompressionTypes compression);
    void SetBitsPerSample(uint16_t bits);
    void SetPhotometricInterpretation(bool blackIsZero); // 1 for true, 0 (white is zero) for false
    void SetFillOrder(uint16_t order);
    // header 1: bitonal, 2: JPEG, 3: short bitonal; any other value changes nothing.
    void SetStripOffset(uint32_t offset, int header);
    void SetOrientation(uint16_t orientation);
    void SetSamplesPerPixel(uint16_t samples);
    void SetRowsPerStrip(uint32_t rows);
    void SetMinSampleValue(uint16_t value);
    void SetMaxSampleValue(uint16_t value);
    void SetXResolution(uint32_t numerator, uint32_t denominator);
    void SetYResolution(uint32_t numerator, uint32_t denominator);
    void SetPlanarConfiguration(uint16_t configuration);
    void SetResolutionUnit(ResolutionUnits unit);
    void SetJpegProcess(uint16_t process);
    void SetJpegInterchangeFormat(uint32_t offset);
    void SetJpegInterchangeFormatLength(uint32_t length);
    void SetJpegRestartInterval(uint16_t interval);
    // Offsets inside the JPEG stream; stored counted from the start of the JPEG file (0 stays 0).
    void SetJpegQTableAddress(uint32_t offset);
    void SetJpegDcTableAddress(uint32_t offset);
    void SetJpegAcTableAddress(uint32_t offset);
    void SetBitsPerSampleRGB(uint16_t bits);
    void SetPhotometricInterpretationForColor(uint16_t photometric);

    // Entry writers: fill one directory entry. The SHORT form leaves the entry's tag as it is when
    // the given tag is 0. The RATIONAL form stores the fraction in `value` and points the entry
    // at it: its offset from the start of the header the writer is named after (bitonal for
    // SetTagValue), so `value` is expected to lie inside that header.
    void SetTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields);
    void SetTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields);
    void SetTagValue(TagIDs tag, unsigned numerator, unsigned denominator, TiffTagFields& fields,
                     RationalValueFields& value);
    void SetTiffTuffTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields);
    void SetTiffTuffTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields);
    void SetTiffTuffTagValue(TagIDs tag, unsigned numerator, unsigned denominator, TiffTagFields& fields,
                             RationalValueFields& value);
    void SetTiffJpegTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields);
    void SetTiffJpegTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields);
    void SetTiffJpegTagValue(TagIDs tag, unsigned numerator, unsigned denominator, TiffTagFields& fields,
                             RationalValueFields& value);
    void SetTiffGrayscaleTagValue(TagIDs tag, unsigned int value, TiffTagFields& fields);
    void SetTiffGrayscaleTagValue(TagIDs tag, unsigned short value, TiffTagFields& fields);
    void SetTiffGrayscaleTagValue(TagIDs tag, unsigned numerator, unsigned denominator, TiffTagFields& fields,
                                  RationalValueFields& value);

    void GetHeader(void*& header, unsigned& length);
    void GetTiffTuffHeader(void*& header, unsigned& length);
    void GetTiffJpegHeader(void*& header, unsigned& length);
    // Both refill their header from the JPEG header's current entries first.
    void GetTiffJpegColorHeader(void*& header, unsigned& length);
    void GetTiffGrayscaleHeader(void*& header, unsigned& length);

private:
    enum HeaderSet : unsigned { Bitonal = 1, TiffTuff = 2, Jpeg = 4, Grayscale = 8 };
    struct Layout;
    const Layout& LayoutOf(HeaderSet header) const;
    uint8_t* BytesOf(HeaderSet header);

    static void FillLong(TagIDs tag, uint32_t value, TiffTagFields& fields);
    static void FillShort(TagIDs tag, uint16_t value, TiffTagFields& fields);
    static void FillRational(const uint8_t* header, TagIDs tag, uint32_t numerator, uint32_t denominator,
                             TiffTagFields& fields, RationalValueFields& value);

    void WriteEntry(unsigned headers, uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    void WriteLong(unsigned headers, uint16_t tag, uint32_t value);
    void WriteShort(unsigned headers, uint16_t tag, uint16_t value);
    void WriteRational(unsigned headers, uint16_t tag, uint32_t numerator, uint32_t denominator);

    uint8_t m_Bitonal[BitonalHeaderSize];
    uint8_t m_TiffTuff[TiffTuffHeaderSize];
    uint8_t m_Jpeg[JpegHeaderSize];
    uint8_t m_JpegColor[JpegColorHeaderSize];
    uint8_t m_Grayscale[GrayscaleHeaderSize];
};
