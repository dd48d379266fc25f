#pragma once
// The 8-byte TIFF file header: byte-order mark, the "42" field and the offset of the first IFD,
// all taken in little-endian order.

#include "ZuvuvAVIZ/TIFF_TagBase.h"

class TIFF_ImageFileHeader : public TIFF_TagBase {
public:
    static constexpr int StructureLength = 8;
    static constexpr uint16_t IntelByteOrder = 18761;    // "II"
    static constexpr uint16_t MotorolaByteOrder = 19789; // "MM"

    TIFF_ImageFileHeader();

    void Reset() override;
    // Checks once, on the first call after a read; later calls give the stored result.
    bool IsValid() override;
    void* GetStructureAddress(int& length) override;

    std::string GetByteOrderType() const;
    uint16_t GetByteOrderMark() const;
    uint32_t GetFirstIFDOffset() const;
    uint16_t Get42Field() const;
    std::string GetName() const { return "ImageFileHeader"; }

private:
    uint8_t m_Raw[StructureLength] = {};
};
