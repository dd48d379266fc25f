#pragma once
// One fixed 256-byte little-endian TIFF header for a single-strip image that follows it directly:
// a directory of 14 entries in a fixed order and the two resolutions behind it. Setters change
// values in place; the layout never changes.

#include <cstdint>

class MorrowTiffHeaderMaker {
public:
    struct TiffTagFields {
        uint16_t m_TagId;
        uint16_t m_FieldType;
        uint32_t m_Count;
        uint32_t m_Value;
    };
    struct RationalValueFields {
        uint32_t m_Numerator;
        uint32_t m_Denominator;
    };
    enum TagIDs : uint16_t {
        NewSubfileType = 254,
        ImageWidth = 256,
        ImageLength = 257,
        BitsPerSample = 258,
        Compression = 259,
        PhotometricInterpretation = 262,
        StripOffsets = 273,
        Orientation = 274,
        SamplesPerPixel = 277,
        RowsPerStrip = 278,
        StripByteCounts = 279,
        XResolution = 282,
        YResolution = 283,
        ResolutionUnit = 296,
    };
    enum CompressionTypes : uint32_t {
        CompressionNone = 1,
        CompressionCcittGroup3 = 3,
        CompressionCcittGroup4 = 4,
        CompressionJpeg = 6,
    };
    enum ResolutionUnits : uint32_t {
        ResolutionNone = 1,
        ResolutionInch = 2,
        ResolutionCentimeter = 3,
    };

    static constexpr uint32_t HeaderSize = 256;

    MorrowTiffHeaderMaker();
    virtual ~MorrowTiffHeaderMaker();

    void ResetDefaultValues();

    void SetImageWidth(uint32_t width);
    void SetImageLength(uint32_t length); // also RowsPerStrip: one strip
    void SetStripByteCount(uint32_t count);
    void SetCompression(CompressionTypes compression);
    void SetBitsPerSample(uint16_t bits);
    void SetPhotometricInterpretation(bool blackIsZero);
    void SetStripOffset(uint32_t offset, int unused);
    void SetOrientation(uint16_t orientation);
    void SetSamplesPerPixel(uint16_t samples);
    void SetRowsPerStrip(uint32_t rows);
    void SetXResolution(uint32_t numerator, uint32_t denominator);
    void SetYResolution(uint32_t numerator, uint32_t denominator);
    void SetResolutionUnit(ResolutionUnits unit);

    // The maker's own bytes: valid while it lives, and they show every later setter call.
    void GetHeader(void*& header, uint32_t& size);

private:
    enum : uint32_t { XResolutionOffset = 192, YResolutionOffset = 208 };

    // Entry n (0-based) of the directory.
    uint8_t* Entry(int index) { return m_Header + 10 + 12 * index; }
    int IndexOf(uint16_t tag) const;
    void SetTagValue(uint16_t tag, uint32_t value);                          // LONG
    void SetTagValue(uint16_t tag, uint16_t value, bool keepId);             // SHORT
    void SetTagValue(uint16_t tag, uint32_t numerator, uint32_t denominator, uint32_t offset); // RATIONAL
    void WriteEntry(uint16_t tag, uint16_t type, uint32_t value);

    uint8_t m_Header[HeaderSize];
};
