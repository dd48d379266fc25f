#include "MrlShared/Reg.h"

#include <cstring>

HMODULE CMrlRegUtil::m_hModule = nullptr;
std::string CMrlRegUtil::m_className;

CReg::~CReg() {
    Close();
}

LONG CReg::Close() {
    if (m_hKey == nullptr)
        return 0;
    const LONG result = RegCloseKey(m_hKey);
    m_hKey = nullptr;
    return result;
}

HKEY CReg::Detach() {
    HKEY key = m_hKey;
    m_hKey = nullptr;
    return key;
}

LONG CReg::Create(HKEY parent, const char* name, char* keyClass, DWORD options, REGSAM access,
                  LPSECURITY_ATTRIBUTES security, DWORD* disposition) {
    HKEY key = nullptr;
    DWORD made = 0;
    LONG result = RegCreateKeyEx(parent, name, 0, keyClass, options, access, security, &key, &made);
    if (disposition != nullptr)
        *disposition = made;
    if (result == 0) {
        result = Close();
        m_hKey = key;
    }
    return result;
}

LONG CReg::Create(HKEY parent, const char* name) {
    return Create(parent, name, nullptr, 0, 0xF003F, nullptr, nullptr);
}

LONG CReg::Open(HKEY parent, const char* name, REGSAM access) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyEx(parent, name, 0, access, &key);
    if (result == 0) {
        result = Close();
        m_hKey = key;
    }
    return result;
}

LONG CReg::QueryValue(DWORD& value, const char* name) {
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
}

LONG CReg::QueryValue(BYTE* bytes, const char* name, DWORD* size) {
    DWORD type = 0;
    return RegQueryValueEx(m_hKey, name, nullptr, &type, bytes, size);
}

LONG CReg::QueryValue(char* text, const char* name, DWORD* size) {
    DWORD type = 0;
    return RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(text), size);
}

LONG CReg::QueryValue(RECT& rect, const char* name) {
    DWORD type = 0;
    DWORD size = sizeof rect;
    return RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&rect), &size);
}

LONG CReg::SetValue(const char* text, const char* name) {
    if (text == nullptr)
        return RegSetValueEx(m_hKey, name, 0, 1, reinterpret_cast<const BYTE*>(""), 1);
    return RegSetValueEx(m_hKey, name, 0, 1, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>(std::strlen(text) + 1));
}

LONG CReg::SetValue(DWORD value, const char* name) {
    return RegSetValueEx(m_hKey, name, 0, 4, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG CReg::SetValue(const BYTE* bytes, const char* name, DWORD size) {
    return RegSetValueEx(m_hKey, name, 0, 3, bytes, size);
}

LONG CReg::SetValue(HKEY parent, const char* keyName, const char* text, const char* valueName) {
    CReg key;
    const LONG result = key.Create(parent, keyName);
    if (result != 0)
        return result;
    return key.SetValue(text, valueName);
}

LONG CReg::SetKeyValue(const char* keyName, const char* text, const char* valueName) {
    return SetValue(m_hKey, keyName, text, valueName);
}

LONG CReg::DeleteSubKey(const char* name) {
    return RegDeleteKey(m_hKey, name);
}

LONG CReg::DeleteValue(const char* name) {
    return RegDeleteValue(m_hKey, name);
}

LONG CReg::RecurseDeleteKey(const char* name) {
    CReg key;
    LONG result = key.Open(m_hKey, name, 0x2001F);
    if (result != 0)
        return result;
    for (;;) {
        // The name is preset, so an enumeration that reports success without a name ends the walk.
        char sub[256] = "";
        DWORD size = sizeof sub;
        if (RegEnumKeyEx(key.m_hKey, 0, sub, &size, nullptr, nullptr, nullptr, nullptr) != 0 ||
            sub[0] == '\0')
            break;
        result = key.RecurseDeleteKey(sub);
        if (result != 0)
            return result;
    }
    key.Close();
    return DeleteSubKey(name);
}

DWORD CReg::GetDW(const char* name, DWORD defaultValue) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    const LONG result = RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    return result == 0 ? value : defaultValue;
}

char* CReg::GetStr(const char* name, char* buffer, DWORD size) {
    DWORD type = 0;
    DWORD length = size;
    return RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) == 0
               ? buffer
               : nullptr;
}

void CMrlRegUtil::SetClassName(const char* text) {
    m_className = text != nullptr ? text : "";
}

int CMrlRegUtil::GetSectionName(char* buffer, size_t size) {
    char path[1024] = "";
    ::GetModuleFileName(m_hModule, path, sizeof path);
    char title[1024] = "";
    GetFileTitle(path, title, sizeof title);
    if (char* dot = std::strrchr(title, '.'))
        *dot = '\0';
    const char* name = std::strncmp(title, "lib", 3) == 0 ? title + 3 : title;
    return _tcscpy_s(buffer, size, name);
}

int CMrlRegUtil::GetRegistryClass(char* buffer, size_t size) {
    char section[1024] = "";
    GetSectionName(section, sizeof section);
    // The class text is data, never a format: only "%s" and "%%" have a meaning in it.
    std::string text;
    for (size_t i = 0; i < m_className.size(); ++i) {
        if (m_className[i] == '%' && i + 1 < m_className.size() && m_className[i + 1] == 's') {
            text += section;
            ++i;
        } else if (m_className[i] == '%' && i + 1 < m_className.size() && m_className[i + 1] == '%') {
            text += '%';
            ++i;
        } else {
            text += m_className[i];
        }
    }
    if (buffer == nullptr || size == 0)
        return 0;
    _tcscpy_s(buffer, size, text.c_str());
    return static_cast<int>(std::strlen(buffer));
}
