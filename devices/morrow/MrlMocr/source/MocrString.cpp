#include "MocrString.h"

#include "Failure.h"

#include <cstring>
#include <new>

namespace {
// The five symbols in their three written forms, row by row.
constexpr char kSymbols[5][3] = {{':', 'A', '-'}, {';', 'B', '#'}, {'<', 'C', '$'}, {'=', 'D', '%'}, {'>', 'E', '>'}};
} // namespace

CMocrString::CMocrString(const CMocrString& other) {
    *this = other;
}

CMocrString& CMocrString::operator=(const CMocrString& other) {
    if (this == &other)
        return *this;
    tagMOCRCHARINFO* copy = nullptr;
    if (other.m_lAllocated > 0) {
        copy = new tagMOCRCHARINFO[other.m_lAllocated]();
        std::memcpy(copy, other.m_lpString, sizeof(tagMOCRCHARINFO) * other.m_lMocrStringLength);
    }
    delete[] m_lpString;
    m_lpString = copy;
    m_lAllocated = other.m_lAllocated;
    m_lMocrStringLength = other.m_lMocrStringLength;
    return *this;
}

CMocrString::~CMocrString() {
    delete[] m_lpString;
}

void CMocrString::ReAlloc() {
    auto* grown = new tagMOCRCHARINFO[m_lAllocated + kGrowBy]();
    if (m_lpString != nullptr)
        std::memcpy(grown, m_lpString, sizeof(tagMOCRCHARINFO) * m_lMocrStringLength);
    delete[] m_lpString;
    m_lpString = grown;
    m_lAllocated += kGrowBy;
}

void CMocrString::AddChar(const tagMOCRCHARINFO& record) {
    if (m_lMocrStringLength >= m_lAllocated)
        ReAlloc();
    m_lpString[m_lMocrStringLength++] = record;
}

void CMocrString::Replace(const tagMOCRCHARINFO& record, long index) {
    if (index < 0 || index >= m_lMocrStringLength)
        MOCR_RAISE(mocr::kIndexRange, "CMocrString::Replace index out of range");
    m_lpString[index] = record;
}

void CMocrString::Clear() {
    if (m_lpString == nullptr)
        return;
    std::memset(static_cast<void*>(m_lpString), 0, sizeof(tagMOCRCHARINFO) * m_lAllocated);
    m_lMocrStringLength = 0;
}

uint8_t CMocrString::ConvertSymbolCharacter(uint8_t character, int form) {
    const uint8_t flag = character & kUnreadBit;
    const uint8_t plain = character & 0x7F;
    if (form >= 0 && form <= 2) {
        for (const auto& row : kSymbols) {
            for (char written : row) {
                if (static_cast<uint8_t>(written) == plain)
                    return static_cast<uint8_t>(row[form]) | flag;
            }
        }
    }
    return plain | flag;
}

void CMocrString::ChangeSymbolType(int form) {
    for (long i = 0; i < m_lMocrStringLength; ++i) {
        m_lpString[i].byFirst = ConvertSymbolCharacter(m_lpString[i].byFirst, form);
        m_lpString[i].bySecond = ConvertSymbolCharacter(m_lpString[i].bySecond, form);
    }
}

long CMocrString::GetString(bool first, unsigned char* buffer, long length, long operation) const {
    const long required = m_lMocrStringLength + 1;
    if (length == 0)
        return required;
    if (length < required)
        MOCR_RAISE(mocr::kBufferShort,
                   "CMocrString::CheckStringBufferLength bufferlength <= this->m_lMocrStringLength *sizeof(BYTE)");
    for (long i = 0; i < m_lMocrStringLength; ++i) {
        uint8_t c = first ? m_lpString[i].byFirst : m_lpString[i].bySecond;
        if (operation == Operation_Reject && (c & kUnreadBit) != 0)
            c = 0x40;
        else if (operation == Operation_7bitOff)
            c &= 0x7F;
        buffer[i] = c;
    }
    buffer[m_lMocrStringLength] = '\0';
    return 0;
}

long CMocrString::GetFirstString(unsigned char* buffer, long length, long operation) const {
    return GetString(true, buffer, length, operation);
}

long CMocrString::GetSecondString(unsigned char* buffer, long length, long operation) const {
    return GetString(false, buffer, length, operation);
}

long CMocrString::GetConfidential(bool first, unsigned int* buffer, long length) const {
    const long required = 4 * m_lMocrStringLength;
    if (length == 0)
        return required;
    if (length < required)
        return mocr::kBufferShort;
    for (long i = 0; i < m_lMocrStringLength; ++i)
        buffer[i] = first ? m_lpString[i].dwFirstConfidential : m_lpString[i].dwSecondConfidential;
    return 0;
}

long CMocrString::GetFirstConfidential(unsigned int* buffer, long length) const {
    return GetConfidential(true, buffer, length);
}

long CMocrString::GetSecondConfidential(unsigned int* buffer, long length) const {
    return GetConfidential(false, buffer, length);
}
