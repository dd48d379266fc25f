#include "ZuvuvAVIZ/TIFF_Tag.h"

#include "ImageProcessing/ByteOrder.h"

#include <cstring>

using namespace QDR::ImageProcessing;

const TIFF_Tag::NameMapEntry TIFF_Tag::m_pDataTypeNameMap[] = {
    {1, "TIFF_BYTE"},
    {2, "TIFF_ASCII"},
    {3, "TIFF_SHORT (16 bits)"},
    {4, "TIFF_LONG (32 bits)"},
    {5, "TIFF_RATIONAL"},
    {6, "TIFF_SBYTE (8 bits)"},
    {7, "TIFF_UNDEFINED (8 bits)"},
    {8, "TIFF_SSHORT (16 bits)"},
    {9, "TIFF_SLONG (32 bits)"},
    {10, "TIFF_SRATIONAL"},
    {11, "TIFF_FLOAT (32-bit floating point)"},
    {12, "TIFF_DOUBLE (64-bit floading point)"},
    {0, nullptr},
};

const TIFF_Tag::NameMapEntry TIFF_Tag::m_pTagNameMap[] = {
    {254, "New Subfile Type"},
    {255, "Old Subfile Type"},
    {256, "Image Width"},
    {257, "Image Length"},
    {258, "Bits per Sample"},
    {259, "Compression"},
    {262, "Photometric"},
    {263, "Thresholding"},
    {264, "Cell Width"},
    {265, "Cell Length"},
    {266, "Fill Order"},
    {269, "Document Name"},
    {270, "Image Description"},
    {271, "Make"},
    {272, "Model"},
    {273, "Strip Offsets"},
    {274, "Orientation"},
    {277, "Sampes per Pixel"},
    {278, "Rows per Strip"},
    {279, "Strip Byte Counts"},
    {280, "Min Sample Value"},
    {281, "Max Sample Value"},
    {282, "X-Resolution"},
    {283, "Y-Resolution"},
    {284, "Planar Configuration"},
    {285, "Page Name"},
    {286, "X-Position"},
    {287, "Y-Position"},
    {288, "Free Offsets"},
    {289, "Free Byte Counts"},
    {290, "Gray Response Unit"},
    {291, "Gray Response Curve"},
    {292, "T4 Options"},
    {293, "T6 Options"},
    {296, "Resolution Unit"},
    {297, "Page Number"},
    {300, "Color Response Unit"},
    {301, "Transfer Function"},
    {305, "Software"},
    {306, "Date/Time"},
    {315, "Artist"},
    {316, "Host Computer"},
    {317, "Predictor"},
    {318, "White Point"},
    {319, "Primary Chromaticities"},
    {320, "Color Map"},
    {321, "Halftone Hints"},
    {322, "Tile Width"},
    {323, "Tile Length"},
    {324, "Tile Offsets"},
    {325, "Tile Byte Counts"},
    {326, "Bad Fax Lines"},
    {327, "Clean Fax Data"},
    {328, "Consecutive Bad Fax Lines"},
    {330, "Sub-IFD"},
    {332, "Ink Set"},
    {333, "Ink Names"},
    {334, "Number of Inks"},
    {336, "Dot Range"},
    {337, "Target Printer"},
    {338, "Extra Samples"},
    {339, "Sameple Format"},
    {340, "sMin Sample Value"},
    {341, "sMax Sample Value"},
    {343, "Clip Path"},
    {344, "X Clip Path Units"},
    {345, "Y Clip Path Units"},
    {346, "Indexed"},
    {347, "JPEG Tables"},
    {351, "OPI Proxy"},
    {512, "JPEG Proc"},
    {513, "JPEG IF Offset"},
    {514, "JPEG IF Byte Count"},
    {515, "JPEG Restart Interval"},
    {517, "JPEG Loss-less Predictors"},
    {518, "JPEG Point Transform"},
    {519, "JPEG Q Tables"},
    {520, "JPEG DC Tables"},
    {521, "JPEG AC Tables"},
    {529, "YCBCR Coefficients"},
    {530, "YCBCR Sub-sampling"},
    {531, "YCBCR Positioning"},
    {532, "Reference Black/White"},
    {700, "XML Packet"},
    {0, nullptr},
};

TIFF_Tag::TIFF_Tag() { Reset(); }

void TIFF_Tag::Reset() {
    TIFF_TagBase::Reset();
    std::memset(m_Raw, 0, sizeof m_Raw);
    m_TagId = 0;
    m_Name.clear();
    m_AsciiValue.clear();
    m_Numerator = 0;
    m_Denominator = 0;
}

void* TIFF_Tag::GetStructureAddress(int& length) {
    length = StructureLength;
    return m_Raw;
}

uint16_t TIFF_Tag::GetDataType() const { return LoadLE16(m_Raw + 2); }
uint32_t TIFF_Tag::GetValueCount() const { return LoadLE32(m_Raw + 4); }
uint32_t TIFF_Tag::GetValueAsLong() const { return LoadLE32(m_Raw + 8); }

uint32_t TIFF_Tag::GetValueByType() const {
    switch (GetDataType()) {
    case TIFF_Byte:
    case TIFF_Undefined:
        return m_Raw[8];
    case TIFF_SByte:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(m_Raw[8])));
    case TIFF_Short:
        return LoadLE16(m_Raw + 8);
    case TIFF_SShort:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(LoadLE16(m_Raw + 8))));
    default:
        return GetValueAsLong();
    }
}

bool TIFF_Tag::Read(const void* entry, const void* fileBase) { return ReadEntry(entry, fileBase, 0, false); }

bool TIFF_Tag::Read(const void* entry, const void* fileBase, uint32_t fileSize) {
    return ReadEntry(entry, fileBase, fileSize, true);
}

bool TIFF_Tag::ReadEntry(const void* entry, const void* fileBase, uint32_t fileSize, bool sizeKnown) {
    if (!TIFF_TagBase::Read(entry, fileBase))
        return false;
    m_TagId = LoadLE16(m_Raw);
    const auto* base = static_cast<const uint8_t*>(fileBase);
    uint16_t type = GetDataType();
    uint32_t count = GetValueCount();
    uint64_t offset = GetValueAsLong();
    // Whether [offset, offset + length) lies inside the file.
    auto inside = [&](uint64_t length) { return sizeKnown && base != nullptr && offset + length <= fileSize; };

    if (type == TIFF_Ascii) {
        const char* text = nullptr;
        if (count <= 4) {
            text = reinterpret_cast<const char*>(m_Raw + 8);
        } else if (inside(count)) {
            text = reinterpret_cast<const char*>(base + offset);
        } else if (sizeKnown) {
            return false;
        }
        if (text != nullptr)
            m_AsciiValue.assign(text, strnlen(text, count));
    } else if (type == TIFF_Rational || type == TIFF_SRational) {
        if (inside(8)) {
            m_Numerator = LoadLE32(base + offset);
            m_Denominator = LoadLE32(base + offset + 4);
        } else if (sizeKnown) {
            return false;
        }
    }
    return true;
}

std::string TIFF_Tag::GetName() {
    if (m_Name.empty())
        m_Name = GetTagNameFromId(m_TagId);
    return m_Name;
}

std::string TIFF_Tag::GetTagNameFromId(int id) {
    if (id == 0)
        return "Name Undefined";
    for (const NameMapEntry* row = m_pTagNameMap; row->m_pName != nullptr; ++row) {
        if (row->m_Id == id)
            return "[" + std::to_string(id) + "] " + row->m_pName;
    }
    return std::to_string(id);
}

std::string TIFF_Tag::GetDataTypeName() const {
    if (!m_bRead)
        return "";
    uint16_t type = GetDataType();
    if (type == 0)
        return "Name Undefined";
    for (const NameMapEntry* row = m_pDataTypeNameMap; row->m_pName != nullptr; ++row) {
        if (row->m_Id == type)
            return row->m_pName;
    }
    return std::to_string(type);
}

std::string TIFF_Tag::GetValueAsString() const {
    if (!m_bRead)
        return "";
    uint16_t type = GetDataType();
    uint32_t count = GetValueCount();
    uint32_t value = GetValueAsLong();
    if (count >= 2)
        return type == TIFF_Ascii ? m_AsciiValue : "Array of " + std::to_string(count) + " values";
    switch (type) {
    case TIFF_Byte:
    case TIFF_Undefined:
        return std::to_string(value & 0xFFu);
    case TIFF_Ascii:
        return m_AsciiValue;
    case TIFF_Short:
        return std::to_string(value & 0xFFFFu);
    case TIFF_Long:
        return std::to_string(value);
    case TIFF_Rational:
        return std::to_string(m_Numerator) + "/" + std::to_string(m_Denominator);
    case TIFF_SByte:
        return std::to_string(static_cast<int8_t>(value & 0xFFu));
    case TIFF_SShort:
        return std::to_string(static_cast<int16_t>(value & 0xFFFFu));
    case TIFF_SLong:
        return std::to_string(static_cast<int32_t>(value));
    case TIFF_SRational:
        return std::to_string(static_cast<int32_t>(m_Numerator)) + "/" +
               std::to_string(static_cast<int32_t>(m_Denominator));
    default:
        return "Unsupported data type (" + std::to_string(type) + ")";
    }
}
