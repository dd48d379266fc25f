#pragma once
// A copy of a JPEG stream and what one walk over its markers finds: the frame size, the JFIF
// densities and the offsets of the quantisation and Huffman tables.

#include <cstdint>
#include <string>
#include <vector>

class JpegImageInfo {
public:
    JpegImageInfo() = default;
    JpegImageInfo(const JpegImageInfo&) = delete;
    JpegImageInfo& operator=(const JpegImageInfo&) = delete;

    // Every value but the stream itself to 0.
    void ClearImageAttributes();
    // True when a non-empty stream was read, whatever the walk over it found.
    bool Read(const std::string& path);
    bool Read(const void* data, unsigned size);
    // True when the walk reached the start of scan.
    bool ReadHeaders();

    uint32_t FileSize() const { return m_StreamLength; }
    uint32_t GetImageBufferSize() const { return m_StreamLength; }
    // Copies the stream into the caller's buffer of destinationSize bytes; false, copying nothing,
    // when it does not fit.
    bool GetImageBuffer(unsigned char* destination, size_t destinationSize) const;

    uint32_t GetImageWidth() const { return m_ImageWidth; }
    uint32_t GetImageLength() const { return m_ImageLength; }
    uint32_t GetCompressedImageSize() const { return m_CompressedImageSize; }
    uint32_t GetXResolution() const { return m_XResolution; }
    uint32_t GetYResolution() const { return m_YResolution; }
    uint16_t GetResolutionUnit() const { return m_ResolutionUnit; }
    uint32_t GetQTableAddress() const { return m_QTableAddress; }
    uint32_t GetDCTableAddress() const { return m_DCTableAddress; }
    uint32_t GetACTableAddress() const { return m_ACTableAddress; }

    static uint16_t SystemOrder(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

private:
    std::vector<uint8_t> m_Stream; // may be larger than the stream it holds
    uint32_t m_StreamLength = 0;
    uint32_t m_ImageWidth = 0;
    uint32_t m_ImageLength = 0;
    uint32_t m_CompressedImageSize = 0;
    uint32_t m_XResolution = 0;
    uint32_t m_YResolution = 0;
    uint16_t m_ResolutionUnit = 0;
    uint32_t m_QTableAddress = 0;
    uint32_t m_DCTableAddress = 0;
    uint32_t m_ACTableAddress = 0;
};
