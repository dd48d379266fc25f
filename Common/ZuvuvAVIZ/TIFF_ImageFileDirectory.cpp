#include "ZuvuvAVIZ/TIFF_ImageFileDirectory.h"

#include "ImageProcessing/ByteOrder.h"

using namespace QDR::ImageProcessing;

TIFF_ImageFileDirectory::TIFF_ImageFileDirectory() { Reset(); }

TIFF_ImageFileDirectory::~TIFF_ImageFileDirectory() = default;

void TIFF_ImageFileDirectory::Reset() {
    TIFF_TagBase::Reset();
    m_Raw[0] = m_Raw[1] = 0;
    m_NextIFDOffset = 0;
    m_NextIFDOffsetIsReasonable = false;
    m_Tags.clear();
}

void* TIFF_ImageFileDirectory::GetStructureAddress(int& length) {
    length = StructureLength;
    return m_Raw;
}

bool TIFF_ImageFileDirectory::Read(const void* ifdAddress, const void* fileBase, int fileSize) {
    Reset();
    const auto* address = static_cast<const uint8_t*>(ifdAddress);
    const auto* base = static_cast<const uint8_t*>(fileBase);
    if (address == nullptr || base == nullptr || fileSize < 0 || address < base)
        return false;
    const uint64_t size = static_cast<uint64_t>(fileSize);
    const uint64_t offset = static_cast<uint64_t>(address - base);
    if (offset + StructureLength > size)
        return false;
    if (!TIFF_TagBase::Read(ifdAddress, fileBase))
        return false;
    const uint16_t count = LoadLE16(m_Raw);
    if (count == 0)
        return true;
    const uint64_t entries = offset + StructureLength;
    const uint64_t next = entries + 12ull * count;
    if (next + 4 > size) {
        m_bRead = false;
        return false;
    }

    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = base + entries + 12ull * i;
        if (LoadLE32(entry + 4) > size) // a value count beyond the file cannot be real
            continue;
        auto tag = std::make_unique<TIFF_Tag>();
        if (tag->Read(entry, fileBase, static_cast<uint32_t>(size)))
            m_Tags.push_back(std::move(tag));
    }

    m_NextIFDOffset = LoadLE32(base + next);
    m_NextIFDOffsetIsReasonable = m_NextIFDOffset != 0 && m_NextIFDOffset < size;
    if (!m_NextIFDOffsetIsReasonable)
        AddErrorString("Next IFD Offset", m_NextIFDOffset);
    return true;
}

TIFF_Tag* TIFF_ImageFileDirectory::GetTag(int index) const {
    if (index < 1 || index > GetTagCount())
        return nullptr;
    return m_Tags[static_cast<size_t>(index - 1)].get();
}

TIFF_Tag* TIFF_ImageFileDirectory::GetTag(TIFF_TagTypes id) const {
    for (const auto& tag : m_Tags) {
        if (tag->GetTagId() == static_cast<int>(id))
            return tag.get();
    }
    return nullptr;
}
