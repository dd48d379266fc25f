#pragma once
// One image file directory: its entry count, the tags of its entries in entry order and the
// offset of the next directory.

#include "ZuvuvAVIZ/TIFF_Tag.h"

#include <memory>

class TIFF_ImageFileDirectory : public TIFF_TagBase {
public:
    static constexpr int StructureLength = 2;

    TIFF_ImageFileDirectory();
    ~TIFF_ImageFileDirectory() override;

    void Reset() override;
    void* GetStructureAddress(int& length) override;
    virtual std::string GetName() { return "ImageFileDirectory"; }
    using TIFF_TagBase::Read;
    // Reads the directory at ifdAddress inside the file of fileSize bytes at fileBase; false when
    // the directory does not lie wholly inside the file.
    virtual bool Read(const void* ifdAddress, const void* fileBase, int fileSize);

    bool NextIFDOffsetIsReasonable() const { return m_NextIFDOffsetIsReasonable; }
    uint32_t GetNextIFDOffset() const { return m_NextIFDOffset; }
    int GetTagCount() const { return static_cast<int>(m_Tags.size()); }
    // Counted from 1.
    TIFF_Tag* GetTag(int index) const;
    // The first tag in entry order with that number.
    TIFF_Tag* GetTag(TIFF_TagTypes id) const;

private:
    uint8_t m_Raw[StructureLength] = {};
    uint32_t m_NextIFDOffset = 0;
    bool m_NextIFDOffsetIsReasonable = false;
    std::vector<std::unique_ptr<TIFF_Tag>> m_Tags;
};
