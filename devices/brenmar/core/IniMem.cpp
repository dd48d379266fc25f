#include "IniMem.h"

#include "CheckedFile.h"

// Texts are kept as the bytes they are (SI_ConvertA): the wide-character converters are not needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace brm {

struct CIniMem::Data {
    CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>> ini{false, false, false};
};

CIniMem env;

namespace {

void Store(BRM_CString& target, const char* text) {
    target.Empty();
    target.Append(text != nullptr ? text : "");
}

} // namespace

CIniMem::CIniMem() : m_data(std::make_unique<Data>()) {}

CIniMem::~CIniMem() = default;

int CIniMem::LoadFile(const char* path, const char* section) {
    // Read as a bounded regular file first: a pipe or a device is no ini.
    std::string text;
    SI_Error result = SI_FILE;
    if (path != nullptr && ReadRegularFile(path, kTextFileLimit, text) == FileState::Opened)
        result = m_data->ini.LoadData(text.data(), text.size());
    Store(m_fileName, path);
    Store(m_section, section);
    return result >= 0 ? 1 : 0;
}

int CIniMem::LoadMem(const char* text, const char* section, const char* file) {
    Store(m_fileName, file);
    Store(m_section, section);
    if (text == nullptr)
        return 0;
    return m_data->ini.LoadData(text, std::strlen(text)) >= 0 ? 1 : 0;
}

int CIniMem::SaveFile(const char* path) {
    if (path == nullptr)
        return 0;
    std::string text;
    if (m_data->ini.Save(text, false) < 0)
        return 0;
    // Never written through a link, nor into a pipe or a device; a failed write keeps the old file.
    return ReplaceRegularFile(path, text) ? 1 : 0;
}

int CIniMem::SaveString(BRM_CString& out) {
    const auto* keys = m_data->ini.GetSection(m_section.GetBuffer());
    if (keys == nullptr)
        return 1;
    for (const auto& entry : *keys) {
        if (out.GetLength() > 0)
            out.Append("\n");
        out.Append(entry.first.pItem);
        out.Append("=");
        out.Append(entry.second != nullptr ? entry.second : "");
    }
    return 1;
}

int CIniMem::GetInt(const char* key, int defaultValue) {
    if (key == nullptr)
        return defaultValue;
    return int(m_data->ini.GetLongValue(m_section.GetBuffer(), key, defaultValue));
}

char* CIniMem::GetString(const char* key, const char* defaultText, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0)
        return buffer;
    const char* value = key != nullptr ? m_data->ini.GetValue(m_section.GetBuffer(), key, nullptr) : nullptr;
    if (value == nullptr)
        value = defaultText != nullptr ? defaultText : "";
    size_t length = std::strlen(value);
    if (length >= 1 && value[0] == '"' && value[length - 1] == '"') {
        ++value;
        length = length >= 2 ? length - 2 : 0;
    }
    if (length > size - 1)
        length = size - 1;
    std::memmove(buffer, value, length);
    buffer[length] = '\0';
    return buffer;
}

int CIniMem::WriteString(const char* key, const char* value) {
    if (key == nullptr)
        return 0;
    const SI_Error result = m_data->ini.SetValue(m_section.GetBuffer(), key, value != nullptr ? value : "");
    return (result == SI_INSERTED || result == SI_UPDATED) ? 1 : 0;
}

int CIniMem::WriteInt(const char* key, int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return WriteString(key, digits);
}

CIniMem& CIniMem::operator=(const CIniMem& source) {
    if (this == &source)
        return *this;
    std::string text;
    if (source.m_data->ini.Save(text, false) < 0)
        return *this;
    if (m_data->ini.LoadData(text.data(), text.size()) < 0)
        return *this;
    m_fileName = source.m_fileName;
    m_section = source.m_section;
    return *this;
}

} // namespace brm
