#pragma once
// Registry access of the decoders, and the module handle they find their installation through. The
// registry underneath answers success and stores nothing, so every value reads as the preset.

#include "MrlWin/MrlWin.h"

#include <string>

class CReg {
public:
    CReg() = default;
    ~CReg();
    CReg(const CReg&) = delete;
    CReg& operator=(const CReg&) = delete;

    LONG Close();
    void Attach(HKEY key) { m_hKey = key; }
    HKEY Detach();
    HKEY Key() const { return m_hKey; }

    LONG Create(HKEY parent, const char* name, char* keyClass, DWORD options, REGSAM access,
                LPSECURITY_ATTRIBUTES security, DWORD* disposition);
    LONG Create(HKEY parent, const char* name);
    LONG CreateCurrentUser(const char* name) { return Create(HKEY_CURRENT_USER, name); }
    LONG CreateLocalMachine(const char* name) { return Create(HKEY_LOCAL_MACHINE, name); }
    LONG CreateClassesRoot(const char* name) { return Create(HKEY_CLASSES_ROOT, name); }
    LONG Open(HKEY parent, const char* name, REGSAM access);

    LONG QueryValue(DWORD& value, const char* name);
    LONG QueryValue(BYTE* bytes, const char* name, DWORD* size);
    LONG QueryValue(char* text, const char* name, DWORD* size);
    LONG QueryValue(RECT& rect, const char* name);

    LONG SetValue(const char* text, const char* name);
    LONG SetValue(DWORD value, const char* name);
    LONG PutDW(DWORD value, const char* name) { return SetValue(value, name); }
    LONG SetValue(const BYTE* bytes, const char* name, DWORD size);
    LONG SetValue(HKEY parent, const char* keyName, const char* text, const char* valueName);
    LONG SetKeyValue(const char* keyName, const char* text, const char* valueName);

    LONG DeleteSubKey(const char* name);
    LONG DeleteValue(const char* name);
    LONG RecurseDeleteKey(const char* name);

    DWORD GetDW(const char* name, DWORD defaultValue);
    char* GetStr(const char* name, char* buffer, DWORD size);

private:
    HKEY m_hKey = nullptr;
};

class CMrlRegUtil {
public:
    static void SetModuleHandle(HMODULE handle) { m_hModule = handle; }
    static HMODULE GetModuleHandle() { return m_hModule; }
    static void SetClassName(const char* text);
    // The library's file name without folder, leading "lib" and last extension.
    static int GetSectionName(char* buffer, size_t size);
    // The class-name text with each "%s" replaced by the section name; `buffer` holds `size` characters.
    static int GetRegistryClass(char* buffer, size_t size = 1024);

private:
    static HMODULE m_hModule;
    static std::string m_className;
};
