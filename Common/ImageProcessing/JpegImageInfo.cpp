#include "ImageProcessing/JpegImageInfo.h"

#include "ImageProcessing/ByteOrder.h"
#include "Util/RegularFile.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

using namespace QDR::ImageProcessing;

void JpegImageInfo::ClearImageAttributes() {
    m_StreamLength = 0;
    m_ImageWidth = 0;
    m_ImageLength = 0;
    m_CompressedImageSize = 0;
    m_XResolution = 0;
    m_YResolution = 0;
    m_ResolutionUnit = 0;
    m_QTableAddress = 0;
    m_DCTableAddress = 0;
    m_ACTableAddress = 0;
}

bool JpegImageInfo::Read(const std::string& path) {
    FILE* file = QDR::OpenRegularStreamForReading(path);
    if (file == nullptr)
        return false;
    struct stat status {};
    // The stream length is 32-bit: a longer file is refused rather than cut to its low 32 bits.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > UINT32_MAX) {
        std::fclose(file);
        return false;
    }
    ClearImageAttributes();
    const uint32_t size = static_cast<uint32_t>(status.st_size);
    if (size == 0) {
        std::fclose(file);
        return false;
    }
    // Zero-filled, so that a file that reads back shorter than its size leaves zeros behind.
    std::vector<uint8_t> stream(size, 0);
    (void)std::fread(stream.data(), 1, size, file);
    std::fclose(file);
    m_Stream.swap(stream);
    m_StreamLength = size;
    ReadHeaders();
    return true;
}

bool JpegImageInfo::Read(const void* data, unsigned size) {
    ClearImageAttributes();
    // No stream lies at a null address, whatever length comes with it.
    if (size == 0 || data == nullptr)
        return false;
    m_Stream.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    m_StreamLength = size;
    ReadHeaders();
    return true;
}

bool JpegImageInfo::GetImageBuffer(unsigned char* destination, size_t destinationSize) const {
    if (destination == nullptr || destinationSize < m_StreamLength)
        return false;
    if (m_StreamLength != 0)
        std::memcpy(destination, m_Stream.data(), m_StreamLength);
    return true;
}

bool JpegImageInfo::ReadHeaders() {
    m_CompressedImageSize = m_StreamLength;
    const uint8_t* s = m_Stream.data();
    const uint64_t end = m_StreamLength;
    // Whether n bytes from at lie inside the stream.
    auto has = [&](uint64_t at, uint64_t n) { return at + n <= end; };
    uint64_t at = 0;
    while (has(at, 2)) {
        switch (LoadBE16(s + at)) {
        case 0xFFD8: // start of image
            if (!has(at, 18))
                return false;
            // Densities are read only from a JFIF APP0 segment right after the start of image.
            if (LoadBE16(s + at + 2) == 0xFFE0 && std::memcmp(s + at + 6, "JFIF", 5) == 0) {
                m_ResolutionUnit = s[at + 13];
                m_XResolution = LoadBE16(s + at + 14);
                m_YResolution = LoadBE16(s + at + 16);
                at += 20;
            } else {
                m_ResolutionUnit = 0;
                m_XResolution = m_YResolution = 0;
                at += 2;
            }
            break;
        case 0xFFDB: // quantisation tables
            if (!has(at, 5))
                return false;
            m_QTableAddress = static_cast<uint32_t>(at + 5);
            at += 2 + LoadBE16(s + at + 2);
            break;
        case 0xFFC0: // baseline frame header
            if (!has(at, 9))
                return false;
            m_ImageLength = LoadBE16(s + at + 5);
            m_ImageWidth = LoadBE16(s + at + 7);
            at += 2 + LoadBE16(s + at + 2);
            break;
        case 0xFFC4: // Huffman tables
            if (!has(at, 5))
                return false;
            if (s[at + 4] == 0)
                m_DCTableAddress = static_cast<uint32_t>(at + 5);
            else
                m_ACTableAddress = static_cast<uint32_t>(at + 5);
            at += 2 + LoadBE16(s + at + 2);
            break;
        case 0xFFDA: // start of scan
            return true;
        default:
            ++at;
            break;
        }
    }
    return false;
}
