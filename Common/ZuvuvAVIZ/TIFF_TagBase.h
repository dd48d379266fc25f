#pragma once
// Common state of the parts of a TIFF held in memory: the raw bytes copied in by Read, and an
// ordered list of error texts.

#include <cstdint>
#include <string>
#include <vector>

// TIFF data types 1 to 12.
enum TIFF_DataType {
    TIFF_Byte = 1,
    TIFF_Ascii = 2,
    TIFF_Short = 3,
    TIFF_Long = 4,
    TIFF_Rational = 5,
    TIFF_SByte = 6,
    TIFF_Undefined = 7,
    TIFF_SShort = 8,
    TIFF_SLong = 9,
    TIFF_SRational = 10,
    TIFF_Float = 11,
    TIFF_Double = 12
};

// Tag numbers known to the name table.
enum TIFF_TagTypes {
    TIFF_NewSubfileType = 254,
    TIFF_OldSubfileType = 255,
    TIFF_ImageWidth = 256,
    TIFF_ImageLength = 257,
    TIFF_BitsPerSample = 258,
    TIFF_Compression = 259,
    TIFF_Photometric = 262,
    TIFF_Thresholding = 263,
    TIFF_CellWidth = 264,
    TIFF_CellLength = 265,
    TIFF_FillOrder = 266,
    TIFF_DocumentName = 269,
    TIFF_ImageDescription = 270,
    TIFF_Make = 271,
    TIFF_Model = 272,
    TIFF_StripOffsets = 273,
    TIFF_Orientation = 274,
    TIFF_SamplesPerPixel = 277,
    TIFF_RowsPerStrip = 278,
    TIFF_StripByteCounts = 279,
    TIFF_MinSampleValue = 280,
    TIFF_MaxSampleValue = 281,
    TIFF_XResolution = 282,
    TIFF_YResolution = 283,
    TIFF_PlanarConfiguration = 284,
    TIFF_PageName = 285,
    TIFF_XPosition = 286,
    TIFF_YPosition = 287,
    TIFF_FreeOffsets = 288,
    TIFF_FreeByteCounts = 289,
    TIFF_GrayResponseUnit = 290,
    TIFF_GrayResponseCurve = 291,
    TIFF_T4Options = 292,
    TIFF_T6Options = 293,
    TIFF_ResolutionUnit = 296,
    TIFF_PageNumber = 297,
    TIFF_ColorResponseUnit = 300,
    TIFF_TransferFunction = 301,
    TIFF_Software = 305,
    TIFF_DateTime = 306,
    TIFF_Artist = 315,
    TIFF_HostComputer = 316,
    TIFF_Predictor = 317,
    TIFF_WhitePoint = 318,
    TIFF_PrimaryChromaticities = 319,
    TIFF_ColorMap = 320,
    TIFF_HalftoneHints = 321,
    TIFF_TileWidth = 322,
    TIFF_TileLength = 323,
    TIFF_TileOffsets = 324,
    TIFF_TileByteCounts = 325,
    TIFF_BadFaxLines = 326,
    TIFF_CleanFaxData = 327,
    TIFF_ConsecutiveBadFaxLines = 328,
    TIFF_SubIFD = 330,
    TIFF_InkSet = 332,
    TIFF_InkNames = 333,
    TIFF_NumberOfInks = 334,
    TIFF_DotRange = 336,
    TIFF_TargetPrinter = 337,
    TIFF_ExtraSamples = 338,
    TIFF_SampleFormat = 339,
    TIFF_SMinSampleValue = 340,
    TIFF_SMaxSampleValue = 341,
    TIFF_ClipPath = 343,
    TIFF_XClipPathUnits = 344,
    TIFF_YClipPathUnits = 345,
    TIFF_Indexed = 346,
    TIFF_JPEGTables = 347,
    TIFF_OPIProxy = 351,
    TIFF_JPEGProc = 512,
    TIFF_JPEGInterchangeFormat = 513,
    TIFF_JPEGInterchangeFormatLength = 514,
    TIFF_JPEGRestartInterval = 515,
    TIFF_JPEGLosslessPredictors = 517,
    TIFF_JPEGPointTransforms = 518,
    TIFF_JPEGQTables = 519,
    TIFF_JPEGDCTables = 520,
    TIFF_JPEGACTables = 521,
    TIFF_YCbCrCoefficients = 529,
    TIFF_YCbCrSubSampling = 530,
    TIFF_YCbCrPositioning = 531,
    TIFF_ReferenceBlackWhite = 532,
    TIFF_XMLPacket = 700
};

class TIFF_TagBase {
public:
    TIFF_TagBase() = default;
    virtual ~TIFF_TagBase() = default;
    TIFF_TagBase(const TIFF_TagBase&) = delete;
    TIFF_TagBase& operator=(const TIFF_TagBase&) = delete;

    virtual void Reset();
    // Copies the raw structure's length of bytes from source; the caller vouches that they exist.
    virtual bool Read(const void* source, const void* fileBase);
    virtual bool IsValid();
    virtual void* GetStructureAddress(int& length) = 0;

    void AddErrorString(const std::string& name, uint32_t value);
    int GetErrorCount() const { return static_cast<int>(m_ErrorStrings.size()); }
    std::string GetErrorString(int index) const;

    // "[" name "] is invalid (" value ")": the form of every structure error text.
    static std::string FormatErrorString(const std::string& name, uint32_t value);

protected:
    bool m_bRead = false;
    bool m_bChecked = false;
    bool m_bValid = false;
    std::vector<std::string> m_ErrorStrings;
    void* m_pRawStructure = nullptr;
    int m_RawLength = 0;
};
