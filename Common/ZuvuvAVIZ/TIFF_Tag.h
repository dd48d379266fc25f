#pragma once
// One 12-byte IFD entry: tag number, data type, value count and the value or its offset. ASCII and
// rational values stored outside the entry are fetched when they lie inside the file.

#include "ZuvuvAVIZ/TIFF_TagBase.h"

class TIFF_Tag : public TIFF_TagBase {
public:
    static constexpr int StructureLength = 12;

    struct NameMapEntry {
        int m_Id;
        const char* m_pName; // null ends the table
    };
    static const NameMapEntry m_pDataTypeNameMap[];
    static const NameMapEntry m_pTagNameMap[];

    TIFF_Tag();

    void Reset() override;
    // Without the file's size nothing outside the entry can be checked, so values stored
    // elsewhere are left unread.
    bool Read(const void* entry, const void* fileBase) override;
    // False when an ASCII or rational value lies outside the file's size bytes.
    bool Read(const void* entry, const void* fileBase, uint32_t fileSize);
    void* GetStructureAddress(int& length) override;

    std::string GetName();
    static std::string GetTagNameFromId(int id);
    std::string GetDataTypeName() const;
    std::string GetValueAsString() const;

    int GetTagId() const { return m_TagId; }
    uint16_t GetDataType() const;
    uint32_t GetValueAsLong() const; // the raw value field, whatever the type
    // The first value held in the value field, read at its type's width: a BYTE or SHORT sits in the
    // field's leading bytes and the rest is padding, which says nothing. Signed types are
    // sign-extended; other types give the raw field.
    uint32_t GetValueByType() const;
    uint32_t GetValueCount() const;
    uint32_t GetNumerator() const { return m_Numerator; }
    uint32_t GetDenominator() const { return m_Denominator; }

private:
    bool ReadEntry(const void* entry, const void* fileBase, uint32_t fileSize, bool sizeKnown);

    int m_TagId = 0;
    uint8_t m_Raw[StructureLength] = {};
    std::string m_Name;
    std::string m_AsciiValue;
    uint32_t m_Numerator = 0;
    uint32_t m_Denominator = 0;
};
