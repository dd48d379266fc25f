#include "ZuvuvAVIZ/TIFF_FileReader.h"

#include <new>
#include <set>

void TIFF_FileReader::Reset() {
    m_ErrorStrings.clear();
    m_IFDs.clear();
    m_Header.Reset();
    m_bHeaderRead = false;
}

bool TIFF_FileReader::ReadFileHeader(const void* file, int size) {
    if (file == nullptr)
        return false;
    if (size < TIFF_ImageFileHeader::StructureLength) {
        m_ErrorStrings.push_back(TIFF_TagBase::FormatErrorString("File Size", static_cast<uint32_t>(size)));
        return false;
    }
    bool read = m_Header.Read(file, file);
    m_bHeaderRead = read;
    for (int i = 1; i <= m_Header.GetErrorCount(); ++i)
        m_ErrorStrings.push_back(m_Header.GetErrorString(i));
    return read;
}

bool TIFF_FileReader::ReadIFD(const void* address, const void* file, int size) {
    auto ifd = std::make_unique<TIFF_ImageFileDirectory>();
    if (!ifd->Read(address, file, size))
        return false;
    m_IFDs.push_back(std::move(ifd));
    return true;
}

bool TIFF_FileReader::Read(const void* file, int size) {
    Reset();
    try {
        return ReadChain(file, size);
    } catch (const std::bad_alloc&) {
        // Out of memory: nothing is kept half-read.
        Reset();
        return false;
    }
}

bool TIFF_FileReader::ReadChain(const void* file, int size) {
    if (!ReadFileHeader(file, size))
        return false;
    m_bWasRead = true;

    const auto* base = static_cast<const uint8_t*>(file);
    std::set<uint32_t> visited;
    uint32_t offset = m_Header.GetFirstIFDOffset();
    const char* offsetName = "Offset to 1st IFD";
    while (offset != 0) {
        if (visited.count(offset) != 0 || GetIFDCount() >= MaxIFDCount) {
            m_ErrorStrings.push_back(TIFF_TagBase::FormatErrorString("Next IFD Offset", offset));
            break;
        }
        visited.insert(offset);
        if (offset >= static_cast<uint32_t>(size) || !ReadIFD(base + offset, file, size)) {
            m_ErrorStrings.push_back(TIFF_TagBase::FormatErrorString(offsetName, offset));
            break;
        }
        const TIFF_ImageFileDirectory* ifd = m_IFDs.back().get();
        if (!ifd->NextIFDOffsetIsReasonable())
            break;
        offset = ifd->GetNextIFDOffset();
        offsetName = "Next IFD Offset";
    }
    return true;
}

TIFF_ImageFileHeader* TIFF_FileReader::GetFileHeader() {
    return m_bHeaderRead ? &m_Header : nullptr;
}

TIFF_ImageFileDirectory* TIFF_FileReader::GetIFD(int index) const {
    if (index < 1 || index > GetIFDCount())
        return nullptr;
    return m_IFDs[static_cast<size_t>(index - 1)].get();
}

std::string TIFF_FileReader::GetErrorString(int index) const {
    if (index < 1 || index > GetErrorCount())
        return "TIFF_FileReader::GetErrorString(" + std::to_string(index) + ") - Bad msg index";
    return m_ErrorStrings[static_cast<size_t>(index - 1)];
}
