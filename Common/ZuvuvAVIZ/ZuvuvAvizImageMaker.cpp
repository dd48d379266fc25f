#include "ZuvuvAVIZ/ZuvuvAvizImageMaker.h"

#include "ImageProcessing/ByteOrder.h"

#include <climits>
#include <cstring>

using namespace QDR::ImageProcessing;

namespace {

// Where the value field of directory entry k (counted from 1) lies.
constexpr unsigned ValueOf(unsigned entry) { return 10 + 12 * (entry - 1) + 8; }

constexpr unsigned ImageWidthValue = ValueOf(2);
constexpr unsigned ImageLengthValue = ValueOf(3);
constexpr unsigned PhotometricValue = ValueOf(6);
constexpr unsigned FillOrderValue = ValueOf(8);
constexpr unsigned OrientationValue = ValueOf(10);
constexpr unsigned RowsPerStripValue = ValueOf(12);
constexpr unsigned StripByteCountsValue = ValueOf(13);
constexpr unsigned XResolutionData = 218;
constexpr unsigned YResolutionData = 226;

} // namespace

ZuvuvAvizImageMaker::ZuvuvAvizImageMaker() { InitializeTTHeader(); }

void ZuvuvAvizImageMaker::InitializeTTHeader() {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    static constexpr Entry Entries[17] = {
        {254, TIFF_Long, 0},     {256, TIFF_Long, 0},       {257, TIFF_Long, 0},        {258, TIFF_Short, 1},
        {259, TIFF_Short, 4},    {262, TIFF_Short, 0},      {263, TIFF_Short, 1},       {266, TIFF_Short, 1},
        {273, TIFF_Long, HeaderSize}, {274, TIFF_Short, 1}, {277, TIFF_Short, 1},       {278, TIFF_Long, 0},
        {279, TIFF_Long, 0},     {282, TIFF_Rational, XResolutionData}, {283, TIFF_Rational, YResolutionData},
        {293, TIFF_Long, 0},     {296, TIFF_Short, 2},
    };
    uint8_t* h = m_Template.m_Bytes;
    std::memset(h, 0, HeaderSize);
    h[0] = h[1] = 'I';
    StoreLE16(h + 2, 42);
    StoreLE32(h + 4, 8);
    StoreLE16(h + 8, 17);
    for (unsigned k = 0; k < 17; ++k) {
        uint8_t* e = h + 10 + 12 * k;
        StoreLE16(e, Entries[k].tag);
        StoreLE16(e + 2, Entries[k].type);
        StoreLE32(e + 4, 1);
        StoreLE32(e + 8, Entries[k].value);
    }
    StoreLE32(h + 214, 0);
    StoreLE32(h + XResolutionData, 200);
    StoreLE32(h + XResolutionData + 4, 1);
    StoreLE32(h + YResolutionData, 200);
    StoreLE32(h + YResolutionData + 4, 1);
}

bool ZuvuvAvizImageMaker::Use(TIFF_FileReader* reader) {
    m_ErrorMsgs.clear();
    m_pReader = nullptr;
    m_pHeader = nullptr;
    m_pIFD = nullptr;
    if (reader == nullptr || !reader->WasRead())
        return false;
    m_pReader = reader;
    m_pHeader = reader->GetFileHeader();
    m_pIFD = reader->GetIFD(1);
    return true;
}

std::string ZuvuvAvizImageMaker::GetErrorMsg(int index) const {
    if (index < 1 || index > GetErrorMsgCount())
        return "ZuvuvAvizImageMaker::GetErrorMsg(" + std::to_string(index) + ") - Bad msg index";
    return m_ErrorMsgs[static_cast<size_t>(index - 1)];
}

uint32_t ZuvuvAvizImageMaker::GetImageMemoryByteCount() {
    TIFF_Tag* counts = Tag(TIFF_StripByteCounts);
    if (counts == nullptr) {
        m_ErrorMsgs.push_back("StripByteCounts tag is missing");
        return 0;
    }
    return counts->GetValueCount() == 0 ? 0 : counts->GetValueByType();
}

bool ZuvuvAvizImageMaker::SingleStripInside(int size, uint32_t& offset, uint32_t& length) const {
    TIFF_Tag* offsets = Tag(TIFF_StripOffsets);
    TIFF_Tag* counts = Tag(TIFF_StripByteCounts);
    // With several strips both value fields are array offsets, and G4 strips cannot simply be
    // joined anyway: only a single strip is copied.
    if (offsets == nullptr || counts == nullptr || offsets->GetValueCount() != 1 || counts->GetValueCount() != 1)
        return false;
    offset = offsets->GetValueByType();
    length = counts->GetValueByType();
    return size >= 0 && uint64_t(offset) + length <= static_cast<uint64_t>(size) &&
           length <= static_cast<uint32_t>(INT_MAX) - HeaderSize; // the rebuilt size must fit an int
}

bool ZuvuvAvizImageMaker::FillInHeaderValues(ZuvuvAvizHeader& header, uint32_t byteCount) {
    header = m_Template;
    uint8_t* h = header.m_Bytes;
    TIFF_Tag* width = Tag(TIFF_ImageWidth);
    if (width == nullptr) {
        m_ErrorMsgs.push_back("ImageWidth tag is missing");
        return false;
    }
    StoreLE32(h + ImageWidthValue, width->GetValueByType());
    TIFF_Tag* length = Tag(TIFF_ImageLength);
    if (length == nullptr) {
        m_ErrorMsgs.push_back("ImageLength tag is missing");
        return false;
    }
    StoreLE32(h + ImageLengthValue, length->GetValueByType());
    StoreLE32(h + RowsPerStripValue, length->GetValueByType());
    StoreLE32(h + StripByteCountsValue, byteCount);
    TIFF_Tag* xres = Tag(TIFF_XResolution);
    if (xres == nullptr) {
        m_ErrorMsgs.push_back("Image XResolution tag is missing");
        return false;
    }
    StoreLE32(h + XResolutionData, xres->GetNumerator());
    StoreLE32(h + XResolutionData + 4, xres->GetDenominator());
    TIFF_Tag* yres = Tag(TIFF_YResolution);
    if (yres == nullptr) {
        m_ErrorMsgs.push_back("Image YResolution tag is missing");
        return false;
    }
    StoreLE32(h + YResolutionData, yres->GetNumerator());
    StoreLE32(h + YResolutionData + 4, yres->GetDenominator());
    return true;
}

void ZuvuvAvizImageMaker::CopyVariantValues(ZuvuvAvizHeader& header) {
    const std::pair<TIFF_TagTypes, unsigned> variants[] = {
        {TIFF_Photometric, PhotometricValue}, {TIFF_FillOrder, FillOrderValue}, {TIFF_Orientation, OrientationValue}};
    for (const auto& [id, at] : variants) {
        if (TIFF_Tag* tag = Tag(id))
            StoreLE32(header.m_Bytes + at, tag->GetValueByType());
    }
}

bool ZuvuvAvizImageMaker::CopyImageBytes(ZuvuvAvizHeader& header, const void* image, int size) {
    uint32_t offset = 0, length = 0;
    if (image == nullptr || !SingleStripInside(size, offset, length) ||
        m_Output.GetSize() < static_cast<size_t>(HeaderSize) + length) {
        m_ErrorMsgs.push_back("Unable to copy image bytes");
        return false;
    }
    std::memcpy(m_Output.GetAddress(), header.m_Bytes, HeaderSize);
    if (length != 0)
        std::memcpy(m_Output.GetAddress() + HeaderSize, static_cast<const uint8_t*>(image) + offset, length);
    return true;
}

bool ZuvuvAvizImageMaker::ConvertToZuvuvAviz(const void* image, int size, const void*& newImage, int& newSize,
                                             bool keepVariants) {
    newImage = nullptr;
    newSize = 0;
    TIFF_Tag* compression = Tag(TIFF_Compression);
    if (compression == nullptr) {
        m_ErrorMsgs.push_back("Compression method tag is missing");
        return false;
    }
    if (compression->GetValueByType() != 4) {
        m_ErrorMsgs.push_back("Unsupported compression type (" + std::to_string(compression->GetValueByType()) + ")");
        return false;
    }
    const uint32_t byteCount = GetImageMemoryByteCount();

    // A byte count that is no real strip of this source must not size the buffer; the copy step
    // refuses such a source below.
    uint32_t offset = 0, length = 0;
    const bool copyable = SingleStripInside(size, offset, length);
    m_Output = QDR::Util::ByteBuffer();
    m_Output.Resize(HeaderSize + (copyable ? static_cast<size_t>(byteCount) : 0));

    ZuvuvAvizHeader header;
    if (!FillInHeaderValues(header, byteCount))
        return false;
    if (keepVariants)
        CopyVariantValues(header);
    if (!CopyImageBytes(header, image, size))
        return false;
    newImage = m_Output.GetAddress();
    newSize = static_cast<int>(m_Output.GetSize());
    return true;
}
