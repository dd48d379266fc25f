#pragma once
// A reader of TIFF files of any number of pages, from disk or memory, in either byte order. Each
// page keeps its tags as entries that own a copy of their data in host (little-endian) order; the
// image bytes themselves are never changed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One 12-byte directory entry, already in host order.
struct TiffTagFields {
    uint16_t m_Tag = 0;
    uint16_t m_Type = 0;
    uint32_t m_Count = 0;
    uint32_t m_Value = 0; // the value itself, or the offset of the data
};

class CQdTiffImageFileDirectoryEntry {
public:
    enum TagStatus : uint32_t {
        TagStatusGood = 0,
        TagStatusUnexpectedType = 1,
        TagStatusBadOffset = 2, // the data lie outside the buffer and were not read
    };

    CQdTiffImageFileDirectoryEntry() = default;
    CQdTiffImageFileDirectoryEntry(const CQdTiffImageFileDirectoryEntry& source) { CopySrc2Dst(source, *this); }
    CQdTiffImageFileDirectoryEntry& operator=(const CQdTiffImageFileDirectoryEntry& source) {
        if (this != &source)
            CopySrc2Dst(source, *this);
        return *this;
    }
    bool operator<(const CQdTiffImageFileDirectoryEntry& other) const { return m_TagID < other.m_TagID; }

    // Builds the entry from a directory entry of the file in buffer. Data stored outside the entry
    // are copied from the buffer and, for a big-endian file (swapData), reversed element by element
    // in the entry's own copy. False only for an unknown data type.
    bool SetTagData(const uint8_t* buffer, size_t bufferSize, TiffTagFields fields, bool swapData = false);
    // Count zero-filled elements of the type's size; false for a type outside 1 to 12.
    bool InitializeData(uint16_t type, uint32_t count);
    bool IsValidOffset(const uint8_t* buffer, size_t bufferSize, uint32_t offset, uint32_t count);
    void VerifyTagDataType();

    uint16_t GetTagID() const { return m_TagID; }
    uint16_t GetTagType() const { return m_TagType; }
    uint16_t GetTagExpectedType() const;
    uint32_t GetTagCount() const { return m_TagCount; }
    // Null when the entry holds no data.
    const uint8_t* GetTagData() const { return m_TagData.empty() ? nullptr : m_TagData.data(); }
    size_t GetTagDataSize() const { return m_TagData.size(); }
    uint32_t GetTagStatus() const { return m_TagStatus; }

    // Bytes per element of a TIFF data type; 0 for an unknown type.
    static unsigned ElementSize(uint16_t type);

private:
    static void CopySrc2Dst(const CQdTiffImageFileDirectoryEntry& source, CQdTiffImageFileDirectoryEntry& target);
    template <typename T> void SwapIfNotIntel();

    uint16_t m_TagID = 0;
    uint16_t m_TagType = 7; // UNDEFINED
    uint32_t m_TagCount = 1;
    uint32_t m_TagStatus = TagStatusGood;
    std::vector<uint8_t> m_TagData;
};

// The tags of one page, one entry per tag number.
class CQdTiffImagePageInfo {
public:
    void Clear() { m_Tags.clear(); }
    // A new tag number is added, a repeated one replaces the earlier entry; an entry that cannot
    // be built is left out.
    void UpdateTags(const uint8_t* buffer, size_t bufferSize, TiffTagFields fields, bool swapData = false);
    size_t GetTagCount() const { return m_Tags.size(); }
    std::vector<CQdTiffImageFileDirectoryEntry> GetTags() const;
    bool GetTag(unsigned id, CQdTiffImageFileDirectoryEntry& entry) const;
    // The entry without a copy; null when missing.
    const CQdTiffImageFileDirectoryEntry* FindTag(unsigned id) const;

private:
    std::map<unsigned, CQdTiffImageFileDirectoryEntry> m_Tags;
};

class QdTiffImage {
public:
    // Pages beyond this many end the chain.
    static constexpr size_t MaxPageCount = 1024;

    QdTiffImage() = default;
    QdTiffImage(const QdTiffImage&) = delete;
    QdTiffImage& operator=(const QdTiffImage&) = delete;

    // True when the header and at least the first page were read. The chain ends without failure
    // at a directory outside the data, at one already read, or after MaxPageCount pages.
    bool Read(const std::string& path);
    bool Read(const void* bytes, size_t size);
    // Parses the caller's bytes and keeps only the page tags.
    bool ReadImageInfo(const void* bytes, size_t size);
    // When set, a big-endian ("MM") file is not taken for a TIFF by any read.
    void SetLittleEndianOnly(bool only) { m_bLittleEndianOnly = only; }
    void ClearImageAttributes();

    bool ReadHeaders();
    bool ReadFileHeader();
    bool ReadNextHeader(bool& done);
    // Copies n bytes at the cursor and moves past them; false when they run past the data.
    bool ReadFromBuffer(void* destination, size_t n);

    unsigned GetPageCount() const { return static_cast<unsigned>(m_Pages.size()); }
    bool IsPageValid(unsigned page) const { return page < m_Pages.size(); }
    size_t GetTagCount(unsigned page) const;
    std::vector<CQdTiffImageFileDirectoryEntry> GetTags(unsigned page) const;
    bool GetTag(unsigned id, CQdTiffImageFileDirectoryEntry& entry, unsigned page) const;

    // Element index of an entry's data: SHORT and SSHORT as 16-bit values; the integer forms also
    // take LONG and SLONG; the double form takes RATIONAL and SRATIONAL (a 0 denominator counts as 1).
    bool GetValue(const CQdTiffImageFileDirectoryEntry& entry, uint16_t& out, uint32_t index) const;
    bool GetValue(const CQdTiffImageFileDirectoryEntry& entry, uint32_t& out, uint32_t index) const;
    bool GetValue(const CQdTiffImageFileDirectoryEntry& entry, int32_t& out, uint32_t index) const;
    bool GetValue(const CQdTiffImageFileDirectoryEntry& entry, double& out, uint32_t index) const;

    uint32_t ImageWidth(unsigned page) const;
    uint32_t ImageHeight(unsigned page) const;
    uint32_t StripCount(unsigned page) const;
    uint32_t StripOffset(unsigned page, uint32_t strip) const;
    uint64_t StripByteCount(unsigned page, uint32_t strip, bool total = false) const;
    uint16_t Orientation(unsigned page) const;
    uint16_t Compression(unsigned page) const;
    double XResolution(unsigned page) const;
    double YResolution(unsigned page) const;
    uint16_t ResolutionUnit(unsigned page) const;
    double XPixelsPerInch(unsigned page) const;
    double YPixelsPerInch(unsigned page) const;
    double ImageWidthInInches(unsigned page) const;
    double ImageHeightInInches(unsigned page) const;
    uint32_t JPEGInterchangeFormatOffset(unsigned page) const;
    uint32_t JPEGInterchangeFormatByteCount(unsigned page) const;

    // Resolution unit 3 (centimetre) is turned into inches; every other unit is taken as inches.
    static double PixelsPerInch(double resolution, uint16_t unit);
    static double ImageDimensionInInches(uint32_t pixels, double resolution, uint16_t unit);

    // The JPEG stream of a JPEG-compressed (6) page of image: the interchange block, when it is
    // separate, then every strip. The result belongs to the reader until the next extraction;
    // null when there is nothing to extract or a block or strip lies outside the image.
    unsigned char* ExtractJpeg(const void* image, size_t& size, unsigned page);

private:
    const CQdTiffImageFileDirectoryEntry* Find(unsigned page, unsigned id) const;
    bool Parse(const uint8_t* source, size_t size);
    uint16_t Order16(const uint8_t* p) const;
    uint32_t Order32(const uint8_t* p) const;

    std::string m_FilePath;
    std::vector<uint8_t> m_InputBuffer; // its size is the capacity
    size_t m_DataSize = 0;
    const uint8_t* m_pSource = nullptr; // what is being parsed: the input buffer or the caller's bytes
    size_t m_SourceSize = 0;
    size_t m_Cursor = 0;
    bool m_bIntelOrder = true;
    bool m_bLittleEndianOnly = false;
    std::vector<uint8_t> m_OutputBuffer;
    uint16_t m_ByteOrderMark = 0;
    uint16_t m_Field42 = 0;
    uint32_t m_FirstIFDOffset = 0;
    std::vector<CQdTiffImagePageInfo> m_Pages;
};
