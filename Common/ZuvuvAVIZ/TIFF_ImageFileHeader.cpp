#include "ZuvuvAVIZ/TIFF_ImageFileHeader.h"

#include "ImageProcessing/ByteOrder.h"

#include <cstring>

using namespace QDR::ImageProcessing;

TIFF_ImageFileHeader::TIFF_ImageFileHeader() { Reset(); }

void TIFF_ImageFileHeader::Reset() {
    TIFF_TagBase::Reset();
    std::memset(m_Raw, 0, sizeof m_Raw);
}

void* TIFF_ImageFileHeader::GetStructureAddress(int& length) {
    length = StructureLength;
    return m_Raw;
}

uint16_t TIFF_ImageFileHeader::GetByteOrderMark() const { return LoadLE16(m_Raw); }
uint16_t TIFF_ImageFileHeader::Get42Field() const { return LoadLE16(m_Raw + 2); }
uint32_t TIFF_ImageFileHeader::GetFirstIFDOffset() const { return LoadLE32(m_Raw + 4); }

std::string TIFF_ImageFileHeader::GetByteOrderType() const {
    switch (GetByteOrderMark()) {
    case IntelByteOrder:
        return "II";
    case MotorolaByteOrder:
        return "MM";
    default:
        return "Invalid Format (" + std::to_string(GetByteOrderMark()) + ")";
    }
}

bool TIFF_ImageFileHeader::IsValid() {
    if (!m_bRead)
        return false;
    if (m_bChecked)
        return m_bValid;
    m_bChecked = true;
    m_bValid = true;
    uint16_t mark = GetByteOrderMark();
    if (mark != IntelByteOrder && mark != MotorolaByteOrder)
        AddErrorString("Byte Order", mark);
    if (Get42Field() != 42)
        AddErrorString("42", Get42Field());
    if (GetFirstIFDOffset() == 0)
        AddErrorString("Offset to 1st IFD", 0);
    return m_bValid;
}
