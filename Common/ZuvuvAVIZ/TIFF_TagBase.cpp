#include "ZuvuvAVIZ/TIFF_TagBase.h"

#include <cstring>

void TIFF_TagBase::Reset() {
    m_pRawStructure = GetStructureAddress(m_RawLength);
    m_bRead = false;
    m_bChecked = false;
    m_bValid = false;
    m_ErrorStrings.clear();
}

bool TIFF_TagBase::Read(const void* source, const void* /*fileBase*/) {
    Reset();
    if (source == nullptr || m_pRawStructure == nullptr)
        return false;
    std::memcpy(m_pRawStructure, source, static_cast<size_t>(m_RawLength));
    m_bRead = true;
    return true;
}

bool TIFF_TagBase::IsValid() { return m_bRead && (!m_bChecked || m_bValid); }

std::string TIFF_TagBase::FormatErrorString(const std::string& name, uint32_t value) {
    return "[" + name + "] is invalid (" + std::to_string(value) + ")";
}

void TIFF_TagBase::AddErrorString(const std::string& name, uint32_t value) {
    m_ErrorStrings.push_back(FormatErrorString(name, value));
    m_bValid = false;
}

std::string TIFF_TagBase::GetErrorString(int index) const {
    if (index < 1 || index > GetErrorCount())
        return "TIFF_TagBase::GetErrorString(" + std::to_string(index) + ") - Bad error index";
    return m_ErrorStrings[static_cast<size_t>(index - 1)];
}
