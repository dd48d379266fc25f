#pragma once
// The character-record string in which every MICR, OCR and fused reading travels, and the three
// written forms of the code-line symbols.
#include "MrlMocr/MrlMocr.h"

#include <cstdint>

struct tagMOCRCHARINFO {
    uint32_t dwSize;
    uint8_t byFirst;
    uint8_t bySecond;
    uint32_t dwFirstConfidential;
    uint32_t dwSecondConfidential;
    tagMOCR_RECT rect;
};
using MOCRCHARINFO = tagMOCRCHARINFO;
static_assert(sizeof(tagMOCRCHARINFO) == 48 && offsetof(tagMOCRCHARINFO, byFirst) == 4 &&
              offsetof(tagMOCRCHARINFO, bySecond) == 5 && offsetof(tagMOCRCHARINFO, dwFirstConfidential) == 8 &&
              offsetof(tagMOCRCHARINFO, dwSecondConfidential) == 12 && offsetof(tagMOCRCHARINFO, rect) == 16);

class CMocrString {
public:
    static constexpr long kGrowBy = 70;
    static constexpr uint8_t kUnreadBit = 0x80;

    CMocrString() = default;
    CMocrString(const CMocrString& other);
    CMocrString& operator=(const CMocrString& other);
    ~CMocrString();

    void AddChar(const tagMOCRCHARINFO& record);
    tagMOCRCHARINFO GetChar(long index) const { return m_lpString[index]; }
    void Replace(const tagMOCRCHARINFO& record, long index);
    long GetLength() const { return m_lMocrStringLength; }
    long GetAllocated() const { return m_lAllocated; }
    void Clear();

    void ChangeSymbolType(int form);
    static uint8_t ConvertSymbolCharacter(uint8_t character, int form);

    long GetFirstString(unsigned char* buffer, long length, long operation) const;
    long GetSecondString(unsigned char* buffer, long length, long operation) const;
    long GetFirstConfidential(unsigned int* buffer, long length) const;
    long GetSecondConfidential(unsigned int* buffer, long length) const;

private:
    void ReAlloc();
    long GetString(bool first, unsigned char* buffer, long length, long operation) const;
    long GetConfidential(bool first, unsigned int* buffer, long length) const;

    tagMOCRCHARINFO* m_lpString = nullptr;
    long m_lMocrStringLength = 0;
    long m_lAllocated = 0;
};
