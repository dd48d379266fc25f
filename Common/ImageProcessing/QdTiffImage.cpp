#include "ImageProcessing/QdTiffImage.h"

#include "ImageProcessing/ByteOrder.h"
#include "Util/RegularFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <sys/stat.h>

using namespace QDR::ImageProcessing;

namespace {

enum : uint16_t {
    TypeByte = 1,
    TypeAscii = 2,
    TypeShort = 3,
    TypeLong = 4,
    TypeRational = 5,
    TypeSByte = 6,
    TypeUndefined = 7,
    TypeSShort = 8,
    TypeSLong = 9,
    TypeSRational = 10,
    TypeFloat = 11,
    TypeDouble = 12,
};

enum : unsigned {
    TagImageWidth = 256,
    TagImageLength = 257,
    TagCompression = 259,
    TagStripOffsets = 273,
    TagOrientation = 274,
    TagStripByteCounts = 279,
    TagXResolution = 282,
    TagYResolution = 283,
    TagResolutionUnit = 296,
    TagJpegInterchangeFormat = 513,
    TagJpegInterchangeFormatLength = 514,
};

constexpr uint16_t IntelByteOrder = 0x4949; // "II"

} // namespace

// ---- CQdTiffImageFileDirectoryEntry ------------------------------------------------------------

unsigned CQdTiffImageFileDirectoryEntry::ElementSize(uint16_t type) {
    switch (type) {
    case TypeByte:
    case TypeAscii:
    case TypeSByte:
    case TypeUndefined:
        return 1;
    case TypeShort:
    case TypeSShort:
        return 2;
    case TypeLong:
    case TypeSLong:
    case TypeFloat:
        return 4;
    case TypeRational:
    case TypeSRational:
    case TypeDouble:
        return 8;
    default:
        return 0;
    }
}

void CQdTiffImageFileDirectoryEntry::CopySrc2Dst(const CQdTiffImageFileDirectoryEntry& source,
                                                 CQdTiffImageFileDirectoryEntry& target) {
    target.m_TagID = source.m_TagID;
    target.m_TagType = source.m_TagType;
    target.m_TagCount = source.m_TagCount;
    target.m_TagStatus = source.m_TagStatus;
    target.m_TagData = source.m_TagData;
}

bool CQdTiffImageFileDirectoryEntry::InitializeData(uint16_t type, uint32_t count) {
    m_TagData.clear();
    const unsigned size = ElementSize(type);
    if (size == 0)
        return false;
    m_TagData.assign(static_cast<size_t>(count) * size, 0);
    return true;
}

bool CQdTiffImageFileDirectoryEntry::IsValidOffset(const uint8_t* buffer, size_t bufferSize, uint32_t offset,
                                                   uint32_t count) {
    const uint64_t size = ElementSize(m_TagType);
    if (buffer == nullptr || size == 0 || offset >= bufferSize || offset + count * size > bufferSize) {
        m_TagStatus = TagStatusBadOffset;
        return false;
    }
    return true;
}

template <typename T> void CQdTiffImageFileDirectoryEntry::SwapIfNotIntel() {
    for (size_t at = 0; at + sizeof(T) <= m_TagData.size(); at += sizeof(T))
        std::reverse(m_TagData.begin() + static_cast<long>(at), m_TagData.begin() + static_cast<long>(at + sizeof(T)));
}

bool CQdTiffImageFileDirectoryEntry::SetTagData(const uint8_t* buffer, size_t bufferSize, TiffTagFields fields,
                                                bool swapData) {
    m_TagID = fields.m_Tag;
    m_TagType = fields.m_Type;
    m_TagCount = fields.m_Count;
    m_TagStatus = TagStatusGood;
    m_TagData.clear();
    const unsigned size = ElementSize(m_TagType);
    if (size == 0)
        return false;
    const uint64_t dataSize = static_cast<uint64_t>(m_TagCount) * size;
    if (dataSize <= 4) {
        InitializeData(m_TagType, m_TagCount);
        uint8_t value[4];
        StoreLE32(value, fields.m_Value);
        if (dataSize != 0)
            std::memcpy(m_TagData.data(), value, static_cast<size_t>(dataSize));
    } else if (IsValidOffset(buffer, bufferSize, fields.m_Value, m_TagCount)) {
        InitializeData(m_TagType, m_TagCount);
        std::memcpy(m_TagData.data(), buffer + fields.m_Value, static_cast<size_t>(dataSize));
        if (swapData) {
            if (size == 2)
                SwapIfNotIntel<uint16_t>();
            else if (size == 4 || m_TagType == TypeRational || m_TagType == TypeSRational)
                SwapIfNotIntel<uint32_t>();
            else if (m_TagType == TypeDouble)
                SwapIfNotIntel<uint64_t>();
        }
    } else if (dataSize <= bufferSize) {
        // Zeroed data of the announced size; a count no buffer could hold gets none at all.
        InitializeData(m_TagType, m_TagCount);
    }
    if (m_TagStatus == TagStatusGood)
        VerifyTagDataType();
    return true;
}

uint16_t CQdTiffImageFileDirectoryEntry::GetTagExpectedType() const {
    switch (m_TagID) {
    case 254: case 288: case 289: case 292: case 293: case 324:
    case 513: case 514: case 519: case 520: case 521: case 532:
    case 256: case 257: case 273: case 278: case 279: case 322: case 323: case 325:
        return TypeLong;
    case 255: case 258: case 259: case 262: case 263: case 264: case 265: case 266:
    case 274: case 277: case 280: case 281: case 284: case 290: case 291: case 296:
    case 297: case 301: case 317: case 320: case 321: case 332: case 334: case 339: case 342:
    case 512: case 515: case 517: case 518: case 530: case 531:
    case 336: case 338:
        return TypeShort;
    case 269: case 270: case 271: case 272: case 285: case 305: case 306: case 315:
    case 316: case 333: case 337: case 33432:
        return TypeAscii;
    case 282: case 283: case 286: case 287: case 318: case 319: case 529:
        return TypeRational;
    default:
        return m_TagType;
    }
}

void CQdTiffImageFileDirectoryEntry::VerifyTagDataType() {
    const uint16_t expected = GetTagExpectedType();
    bool accepted = m_TagType == expected;
    switch (m_TagID) {
    case 256: case 257: case 273: case 278: case 279: case 322: case 323: case 325:
        accepted = accepted || m_TagType == TypeShort;
        break;
    case 336: case 338:
        accepted = accepted || m_TagType == TypeByte;
        break;
    default:
        break;
    }
    if (!accepted)
        m_TagStatus = TagStatusUnexpectedType;
}

// ---- CQdTiffImagePageInfo ----------------------------------------------------------------------

void CQdTiffImagePageInfo::UpdateTags(const uint8_t* buffer, size_t bufferSize, TiffTagFields fields, bool swapData) {
    CQdTiffImageFileDirectoryEntry entry;
    if (entry.SetTagData(buffer, bufferSize, fields, swapData))
        m_Tags[fields.m_Tag] = std::move(entry);
}

std::vector<CQdTiffImageFileDirectoryEntry> CQdTiffImagePageInfo::GetTags() const {
    std::vector<CQdTiffImageFileDirectoryEntry> tags;
    tags.reserve(m_Tags.size());
    for (const auto& [id, entry] : m_Tags)
        tags.push_back(entry);
    return tags;
}

bool CQdTiffImagePageInfo::GetTag(unsigned id, CQdTiffImageFileDirectoryEntry& entry) const {
    const CQdTiffImageFileDirectoryEntry* found = FindTag(id);
    if (found == nullptr)
        return false;
    entry = *found;
    return true;
}

const CQdTiffImageFileDirectoryEntry* CQdTiffImagePageInfo::FindTag(unsigned id) const {
    auto it = m_Tags.find(id);
    return it == m_Tags.end() ? nullptr : &it->second;
}

// ---- QdTiffImage: reading ----------------------------------------------------------------------

void QdTiffImage::ClearImageAttributes() {
    m_pSource = nullptr;
    m_SourceSize = 0;
    m_Cursor = 0;
    m_DataSize = 0;
    m_bIntelOrder = true;
    m_Pages.clear();
}

bool QdTiffImage::Read(const std::string& path) {
    FILE* file = QDR::OpenRegularStreamForReading(path);
    if (file == nullptr)
        return false;
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        return false;
    }
    ClearImageAttributes();
    const size_t size = static_cast<size_t>(status.st_size);
    try {
        m_FilePath = path;
        if (m_InputBuffer.size() < size)
            m_InputBuffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return false;
    }
    const size_t read = size == 0 ? 0 : std::fread(m_InputBuffer.data(), 1, size, file);
    std::fclose(file);
    if (size == 0 || read != size)
        return false;
    m_DataSize = size;
    return Parse(m_InputBuffer.data(), size);
}

bool QdTiffImage::Read(const void* bytes, size_t size) {
    ClearImageAttributes();
    m_FilePath.clear();
    if (bytes == nullptr || size == 0)
        return false;
    try {
        if (m_InputBuffer.size() < size)
            m_InputBuffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(m_InputBuffer.data(), bytes, size);
    m_DataSize = size;
    return Parse(m_InputBuffer.data(), size);
}

bool QdTiffImage::ReadImageInfo(const void* bytes, size_t size) {
    ClearImageAttributes();
    m_FilePath.clear();
    std::vector<uint8_t>().swap(m_InputBuffer);
    if (bytes == nullptr || size == 0)
        return false;
    // Nothing is converted in place, so the caller's bytes are parsed where they lie.
    bool result = Parse(static_cast<const uint8_t*>(bytes), size);
    m_pSource = nullptr;
    m_SourceSize = 0;
    return result;
}

bool QdTiffImage::Parse(const uint8_t* source, size_t size) {
    m_pSource = source;
    m_SourceSize = size;
    try {
        if (ReadHeaders())
            return true;
    } catch (const std::bad_alloc&) {
        // Out of memory while keeping the tags: no page is kept half-read.
    }
    m_Pages.clear();
    return false;
}

uint16_t QdTiffImage::Order16(const uint8_t* p) const { return m_bIntelOrder ? LoadLE16(p) : LoadBE16(p); }
uint32_t QdTiffImage::Order32(const uint8_t* p) const { return m_bIntelOrder ? LoadLE32(p) : LoadBE32(p); }

bool QdTiffImage::ReadFromBuffer(void* destination, size_t n) {
    if (m_pSource == nullptr || m_Cursor > m_SourceSize || n > m_SourceSize - m_Cursor)
        return false;
    std::memcpy(destination, m_pSource + m_Cursor, n);
    m_Cursor += n;
    return true;
}

bool QdTiffImage::ReadFileHeader() {
    m_Cursor = 0;
    uint8_t header[8];
    if (!ReadFromBuffer(header, sizeof header))
        return false;
    m_ByteOrderMark = LoadLE16(header);
    m_bIntelOrder = m_ByteOrderMark == IntelByteOrder;
    if (m_bLittleEndianOnly && !m_bIntelOrder)
        return false;
    m_Field42 = Order16(header + 2);
    m_FirstIFDOffset = Order32(header + 4);
    m_Cursor = m_FirstIFDOffset;
    return m_Field42 == 42;
}

bool QdTiffImage::ReadHeaders() {
    m_Pages.clear();
    if (!ReadFileHeader() || m_FirstIFDOffset == 0)
        return false;
    std::set<size_t> visited;
    while (visited.count(m_Cursor) == 0 && m_Pages.size() < MaxPageCount) {
        visited.insert(m_Cursor);
        bool done = true;
        if (!ReadNextHeader(done))
            return !m_Pages.empty(); // a later directory outside the data ends the chain
        if (done)
            break;
    }
    return true;
}

bool QdTiffImage::ReadNextHeader(bool& done) {
    done = true;
    uint8_t countBytes[2];
    if (!ReadFromBuffer(countBytes, sizeof countBytes))
        return false;
    const uint16_t count = Order16(countBytes);
    if (12ull * count + 4 > m_SourceSize - m_Cursor)
        return false;

    CQdTiffImagePageInfo page;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t entry[12];
        ReadFromBuffer(entry, sizeof entry);
        TiffTagFields fields;
        fields.m_Tag = Order16(entry);
        fields.m_Type = Order16(entry + 2);
        fields.m_Count = Order32(entry + 4);
        uint8_t* value = entry + 8;
        const unsigned size = CQdTiffImageFileDirectoryEntry::ElementSize(fields.m_Type);
        const bool outside = static_cast<uint64_t>(fields.m_Count) * size > 4;
        if (!m_bIntelOrder && outside) {
            fields.m_Value = LoadBE32(value);
        } else {
            // Elements inside the value field are reversed in this local copy of the entry.
            if (!m_bIntelOrder && size >= 2)
                for (uint32_t e = 0; e < fields.m_Count; ++e)
                    std::reverse(value + e * size, value + (e + 1) * size);
            fields.m_Value = LoadLE32(value);
        }
        page.UpdateTags(m_pSource, m_SourceSize, fields, !m_bIntelOrder && outside);
    }
    m_Pages.push_back(std::move(page));

    uint8_t next[4];
    ReadFromBuffer(next, sizeof next);
    const uint32_t offset = Order32(next);
    if (offset != 0) {
        m_Cursor = offset;
        done = false;
    }
    return true;
}

// ---- QdTiffImage: pages and tags ---------------------------------------------------------------

const CQdTiffImageFileDirectoryEntry* QdTiffImage::Find(unsigned page, unsigned id) const {
    return IsPageValid(page) ? m_Pages[page].FindTag(id) : nullptr;
}

size_t QdTiffImage::GetTagCount(unsigned page) const { return IsPageValid(page) ? m_Pages[page].GetTagCount() : 0; }

std::vector<CQdTiffImageFileDirectoryEntry> QdTiffImage::GetTags(unsigned page) const {
    return IsPageValid(page) ? m_Pages[page].GetTags() : std::vector<CQdTiffImageFileDirectoryEntry>();
}

bool QdTiffImage::GetTag(unsigned id, CQdTiffImageFileDirectoryEntry& entry, unsigned page) const {
    return IsPageValid(page) && m_Pages[page].GetTag(id, entry);
}

namespace {
// The element's bytes when the entry holds that element.
const uint8_t* Element(const CQdTiffImageFileDirectoryEntry& entry, uint32_t index) {
    const unsigned size = CQdTiffImageFileDirectoryEntry::ElementSize(entry.GetTagType());
    if (entry.GetTagData() == nullptr || size == 0 || index >= entry.GetTagCount() ||
        (static_cast<uint64_t>(index) + 1) * size > entry.GetTagDataSize())
        return nullptr;
    return entry.GetTagData() + static_cast<size_t>(index) * size;
}
} // namespace

bool QdTiffImage::GetValue(const CQdTiffImageFileDirectoryEntry& entry, uint16_t& out, uint32_t index) const {
    const uint8_t* p = Element(entry, index);
    if (p == nullptr || (entry.GetTagType() != TypeShort && entry.GetTagType() != TypeSShort))
        return false;
    out = LoadLE16(p);
    return true;
}

bool QdTiffImage::GetValue(const CQdTiffImageFileDirectoryEntry& entry, int32_t& out, uint32_t index) const {
    const uint8_t* p = Element(entry, index);
    if (p == nullptr)
        return false;
    switch (entry.GetTagType()) {
    case TypeShort:
        out = LoadLE16(p);
        return true;
    case TypeSShort:
        out = static_cast<int16_t>(LoadLE16(p));
        return true;
    case TypeLong:
    case TypeSLong:
        out = static_cast<int32_t>(LoadLE32(p));
        return true;
    default:
        return false;
    }
}

bool QdTiffImage::GetValue(const CQdTiffImageFileDirectoryEntry& entry, uint32_t& out, uint32_t index) const {
    int32_t value = 0;
    if (!GetValue(entry, value, index))
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool QdTiffImage::GetValue(const CQdTiffImageFileDirectoryEntry& entry, double& out, uint32_t index) const {
    const uint8_t* p = Element(entry, index);
    if (p == nullptr)
        return false;
    if (entry.GetTagType() == TypeRational) {
        const uint32_t denominator = LoadLE32(p + 4);
        out = static_cast<double>(LoadLE32(p)) / (denominator == 0 ? 1 : denominator);
        return true;
    }
    if (entry.GetTagType() == TypeSRational) {
        const int32_t denominator = static_cast<int32_t>(LoadLE32(p + 4));
        out = static_cast<double>(static_cast<int32_t>(LoadLE32(p))) / (denominator == 0 ? 1 : denominator);
        return true;
    }
    return false;
}

namespace {
template <typename T>
bool ReadTagValue(const QdTiffImage& image, const CQdTiffImageFileDirectoryEntry* entry, T& out, uint32_t index = 0) {
    return entry != nullptr && image.GetValue(*entry, out, index);
}
} // namespace

uint32_t QdTiffImage::ImageWidth(unsigned page) const {
    uint32_t value = 0;
    return ReadTagValue(*this, Find(page, TagImageWidth), value) ? value : 0;
}

uint32_t QdTiffImage::ImageHeight(unsigned page) const {
    uint32_t value = 0;
    return ReadTagValue(*this, Find(page, TagImageLength), value) ? value : 0;
}

uint32_t QdTiffImage::StripCount(unsigned page) const {
    const CQdTiffImageFileDirectoryEntry* offsets = Find(page, TagStripOffsets);
    const CQdTiffImageFileDirectoryEntry* counts = Find(page, TagStripByteCounts);
    if (offsets == nullptr || counts == nullptr)
        return 0;
    return std::min(offsets->GetTagCount(), counts->GetTagCount());
}

uint32_t QdTiffImage::StripOffset(unsigned page, uint32_t strip) const {
    uint32_t value = 0;
    return ReadTagValue(*this, Find(page, TagStripOffsets), value, strip) ? value : 0;
}

uint64_t QdTiffImage::StripByteCount(unsigned page, uint32_t strip, bool total) const {
    const CQdTiffImageFileDirectoryEntry* counts = Find(page, TagStripByteCounts);
    uint32_t value = 0;
    if (!total)
        return ReadTagValue(*this, counts, value, strip) ? value : 0;
    if (counts == nullptr || strip >= counts->GetTagCount())
        return 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < counts->GetTagCount(); ++i) {
        if (!GetValue(*counts, value, i))
            break;
        sum += value;
    }
    return sum;
}

uint16_t QdTiffImage::Orientation(unsigned page) const {
    uint16_t value = 0;
    return ReadTagValue(*this, Find(page, TagOrientation), value) ? value : 0;
}

uint16_t QdTiffImage::Compression(unsigned page) const {
    uint16_t value = 0;
    return ReadTagValue(*this, Find(page, TagCompression), value) ? value : 1;
}

double QdTiffImage::XResolution(unsigned page) const {
    double value = 0;
    return ReadTagValue(*this, Find(page, TagXResolution), value) ? value : 0;
}

double QdTiffImage::YResolution(unsigned page) const {
    double value = 0;
    return ReadTagValue(*this, Find(page, TagYResolution), value) ? value : 0;
}

uint16_t QdTiffImage::ResolutionUnit(unsigned page) const {
    uint16_t value = 0;
    return ReadTagValue(*this, Find(page, TagResolutionUnit), value) ? value : 1;
}

double QdTiffImage::PixelsPerInch(double resolution, uint16_t unit) {
    return unit == 3 ? resolution * 2.54 : resolution;
}

double QdTiffImage::ImageDimensionInInches(uint32_t pixels, double resolution, uint16_t unit) {
    const double perInch = PixelsPerInch(resolution, unit);
    return perInch == 0 ? 0 : pixels / perInch;
}

double QdTiffImage::XPixelsPerInch(unsigned page) const {
    double resolution = 0;
    uint16_t unit = 0;
    if (!ReadTagValue(*this, Find(page, TagXResolution), resolution) ||
        !ReadTagValue(*this, Find(page, TagResolutionUnit), unit))
        return 0;
    return PixelsPerInch(resolution, unit);
}

double QdTiffImage::YPixelsPerInch(unsigned page) const {
    double resolution = 0;
    uint16_t unit = 0;
    if (!ReadTagValue(*this, Find(page, TagYResolution), resolution) ||
        !ReadTagValue(*this, Find(page, TagResolutionUnit), unit))
        return 0;
    return PixelsPerInch(resolution, unit);
}

double QdTiffImage::ImageWidthInInches(unsigned page) const {
    double resolution = 0;
    uint16_t unit = 0;
    uint32_t pixels = 0;
    if (!ReadTagValue(*this, Find(page, TagXResolution), resolution) ||
        !ReadTagValue(*this, Find(page, TagResolutionUnit), unit) ||
        !ReadTagValue(*this, Find(page, TagImageWidth), pixels))
        return 0;
    return ImageDimensionInInches(pixels, resolution, unit);
}

double QdTiffImage::ImageHeightInInches(unsigned page) const {
    double resolution = 0;
    uint16_t unit = 0;
    uint32_t pixels = 0;
    if (!ReadTagValue(*this, Find(page, TagYResolution), resolution) ||
        !ReadTagValue(*this, Find(page, TagResolutionUnit), unit) ||
        !ReadTagValue(*this, Find(page, TagImageLength), pixels))
        return 0;
    return ImageDimensionInInches(pixels, resolution, unit);
}

uint32_t QdTiffImage::JPEGInterchangeFormatOffset(unsigned page) const {
    uint32_t value = 0;
    return ReadTagValue(*this, Find(page, TagJpegInterchangeFormat), value) ? value : 0;
}

uint32_t QdTiffImage::JPEGInterchangeFormatByteCount(unsigned page) const {
    uint32_t value = 0;
    return ReadTagValue(*this, Find(page, TagJpegInterchangeFormatLength), value) ? value : 0;
}

// ---- QdTiffImage: JPEG streams -----------------------------------------------------------------

unsigned char* QdTiffImage::ExtractJpeg(const void* image, size_t& size, unsigned page) {
    if (image == nullptr || !ReadImageInfo(image, size) || !IsPageValid(page)) {
        size = 0;
        return nullptr;
    }
    try {
        const CQdTiffImageFileDirectoryEntry* offsets = Find(page, TagStripOffsets);
        const CQdTiffImageFileDirectoryEntry* counts = Find(page, TagStripByteCounts);
        const CQdTiffImageFileDirectoryEntry* compression = Find(page, TagCompression);
        uint16_t method = 0;
        if (!ReadTagValue(*this, compression, method) || method != 6 || offsets == nullptr || counts == nullptr ||
            offsets->GetTagData() == nullptr || counts->GetTagData() == nullptr || offsets->GetTagCount() == 0 ||
            counts->GetTagCount() == 0)
            return nullptr;

        // Every block and strip is checked against the image before anything is sized or copied.
        const uint64_t imageSize = size;
        auto inside = [&](uint64_t offset, uint64_t length) {
            return offset <= imageSize && length <= imageSize - offset;
        };
        uint64_t length = StripByteCount(page, 0, true);
        uint32_t blockOffset = 0, blockLength = 0;
        const bool block = Find(page, TagJpegInterchangeFormat) != nullptr &&
                           Find(page, TagJpegInterchangeFormatLength) != nullptr &&
                           (blockOffset = JPEGInterchangeFormatOffset(page)) != 0 &&
                           blockOffset != StripOffset(page, 0);
        if (block) {
            blockLength = JPEGInterchangeFormatByteCount(page);
            length += blockLength;
            if (!inside(blockOffset, blockLength)) {
                size = 0;
                return nullptr;
            }
        }
        struct Span {
            uint32_t offset, length;
        };
        std::vector<Span> strips;
        for (uint32_t i = 0; i < offsets->GetTagCount(); ++i) {
            uint32_t offset = 0, count = 0;
            if (!GetValue(*offsets, offset, i) || !GetValue(*counts, count, i))
                continue;
            if (!inside(offset, count)) {
                size = 0;
                return nullptr;
            }
            strips.push_back({offset, count});
        }
        if (length > imageSize) {
            size = 0;
            return nullptr;
        }

        if (m_OutputBuffer.size() >= length && !m_OutputBuffer.empty())
            std::fill(m_OutputBuffer.begin(), m_OutputBuffer.end(), 0);
        else
            m_OutputBuffer.assign(std::max<size_t>(static_cast<size_t>(length), 1), 0);
        const auto* source = static_cast<const uint8_t*>(image);
        size_t at = 0;
        auto append = [&](uint32_t offset, uint32_t count) {
            const size_t n = std::min<size_t>(count, static_cast<size_t>(length) - at);
            std::memcpy(m_OutputBuffer.data() + at, source + offset, n);
            at += n;
        };
        if (block)
            append(blockOffset, blockLength);
        for (const Span& strip : strips)
            append(strip.offset, strip.length);
        size = static_cast<size_t>(length);
        return m_OutputBuffer.data();
    } catch (const std::bad_alloc&) {
        size = 0;
        return nullptr;
    }
}
