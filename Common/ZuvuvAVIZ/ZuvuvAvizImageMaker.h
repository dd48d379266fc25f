#pragma once
// Rebuilds a bitonal Group 4 TIFF into the strict profile: a fixed 234-byte header and directory
// with the source's size, resolution and (on request) variant values, followed by the source's
// compressed strip, copied as it is.

#include "Util/ByteBuffer.h"
#include "ZuvuvAVIZ/TIFF_FileReader.h"

#include <string>
#include <vector>

class ZuvuvAvizImageMaker {
public:
    static constexpr unsigned HeaderSize = 234;

    struct ZuvuvAvizHeader {
        uint8_t m_Bytes[HeaderSize];
    };

    ZuvuvAvizImageMaker();

    // Empties the messages; false when the reader is null or has read nothing.
    bool Use(TIFF_FileReader* reader);
    // The rebuilt file stays in the maker until its next conversion or its destruction.
    bool ConvertToZuvuvAviz(const void* image, int size, const void*& newImage, int& newSize, bool keepVariants);

    int GetErrorMsgCount() const { return static_cast<int>(m_ErrorMsgs.size()); }
    std::string GetErrorMsg(int index) const;

    void InitializeTTHeader();
    uint32_t GetImageMemoryByteCount();
    bool FillInHeaderValues(ZuvuvAvizHeader& header, uint32_t byteCount);
    void CopyVariantValues(ZuvuvAvizHeader& header);
    // Copies the one strip of the source behind the header; false when the source has more than one
    // strip or its strip does not lie wholly inside the size bytes at image.
    bool CopyImageBytes(ZuvuvAvizHeader& header, const void* image, int size);

private:
    TIFF_Tag* Tag(TIFF_TagTypes id) const { return m_pIFD != nullptr ? m_pIFD->GetTag(id) : nullptr; }
    // The single strip's offset and length when it can be copied from a source of size bytes.
    bool SingleStripInside(int size, uint32_t& offset, uint32_t& length) const;

    TIFF_FileReader* m_pReader = nullptr;
    TIFF_ImageFileHeader* m_pHeader = nullptr;
    TIFF_ImageFileDirectory* m_pIFD = nullptr;
    std::vector<std::string> m_ErrorMsgs;
    QDR::Util::ByteBuffer m_Output;
    ZuvuvAvizHeader m_Template{};
};
