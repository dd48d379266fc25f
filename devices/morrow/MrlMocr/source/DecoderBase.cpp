#include "DecoderBase.h"

#include "Failure.h"
#include "MrlShared/Reg.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr DWORD kRegOpenedExistingKey = 2;
constexpr DWORD kRegSz = 1;
constexpr REGSAM kKeyRead = 0x20019;
constexpr size_t kPathSize = 1024;
} // namespace

CDecoderBase::~CDecoderBase() {
    if (m_Module != nullptr) {
        FreeLibrary(m_Module);
        m_Module = nullptr;
    }
}

void CDecoderBase::Decode(tagMOCR_INFORMATION* lpData) {
    Decode_Before(lpData);
    Decode_Main(lpData);
    Decode_After(lpData);
}

void CDecoderBase::Decode_Before(tagMOCR_INFORMATION* lpData) {
    if (!IsModuleLoaded())
        MOCR_RAISE(mocr::kNotLoaded, "CDecoderBase::Decode_Before() this->IsModuleLoaded() == FALSE");
    Parameter_Check(lpData);
}

void CDecoderBase::Decode_Main(tagMOCR_INFORMATION*) {}

void CDecoderBase::Decode_After(tagMOCR_INFORMATION*) {}

void CDecoderBase::Parameter_Check(tagMOCR_INFORMATION* lpData) {
    if (lpData == nullptr || lpData->dwSize != sizeof(tagMOCR_INFORMATION))
        MOCR_RAISE(mocr::kInvalid, "CDecoderBase::Parameter_Check lpData->dwSize != sizeof(LPMOCR_INFORMATION)");
    if (lpData->lFont != 7 && lpData->lFont != 13) {
        mocr::Trace().TraceLog("CDecoderBase::Parameter_Check invalid font : %ld", lpData->lFont);
        MOCR_RAISE(mocr::kInvalid, "CDecoderBase::Parameter_Check invalid font");
    }
}

void CDecoderBase::GetDecodeResult(CMocrString&, tagMOCR_INFORMATION*) {}

bool CDecoderBase::ModuleFolder(char* folder, size_t size) {
    if (size == 0)
        return false;
    folder[0] = '\0';
    HMODULE self = CMrlRegUtil::GetModuleHandle();
    if (self == nullptr)
        return false;
    char path[kPathSize] = "";
    if (GetModuleFileName(self, path, sizeof path) == 0)
        return false;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return false;
    slash[1] = '\0';
    if (std::strlen(path) >= size)
        return false;
    std::memcpy(folder, path, std::strlen(path) + 1);
    return true;
}

HMODULE CDecoderBase::LoadBeside(const char* lpModuleName, bool trace) {
    HMODULE module = nullptr;
    char folder[kPathSize];
    if (ModuleFolder(folder, sizeof folder) && std::strlen(folder) + std::strlen(lpModuleName) <= kPathSize - 1) {
        std::string path = std::string(folder) + lpModuleName;
        module = LoadLibrary(path.c_str());
        if (trace)
            mocr::Trace().TraceLog("CDecoderBase::LoadModule() %s is opened at %s", lpModuleName, path.c_str());
    }
    if (module == nullptr)
        module = MrlLoadLibraryEx(lpModuleName);
    return module;
}

void CDecoderBase::LoadModule(const char* lpModuleName) {
    if (lpModuleName == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CDecoderBase::LoadModule lpModuleName == NULL");
    if (m_Module != nullptr)
        return;
    m_Module = LoadBeside(lpModuleName, true);
    if (m_Module == nullptr)
        MOCR_RAISE(mocr::kLoadFailed, "CDecoderBase::LoadModule this->m_Module == NULL");
}

void CDecoderBase::LoadModule(const char* lpModuleName, HMODULE& module) {
    if (lpModuleName == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CDecoderBase::LoadModule lpModuleName == NULL");
    if (module != nullptr)
        return;
    module = LoadBeside(lpModuleName, false);
    if (module == nullptr)
        MOCR_RAISE(mocr::kLoadFailed, "CDecoderBase::LoadModule this->m_Module == NULL");
}

void CDecoderBase::UnloadModule() {
    if (m_Module != nullptr) {
        FreeLibrary(m_Module);
        m_Module = nullptr;
    }
}

long CDecoderBase::MrlGetSpecialPath(char* buffer, const char* key, const char* valueName, DWORD* size) {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LONG created = RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, kKeyRead, nullptr, &opened, &disposition);
    if (created != ERROR_SUCCESS)
        return created;
    long answer = 3;
    if (disposition == kRegOpenedExistingKey) {
        DWORD type = 0;
        const LONG read = RegQueryValueEx(opened, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), size);
        answer = read != ERROR_SUCCESS ? read : (type == kRegSz ? 0 : -1);
    }
    RegCloseKey(opened);
    return answer;
}

HMODULE CDecoderBase::MrlLoadLibraryEx(const char* name) {
    if (name == nullptr)
        return nullptr;
    if (std::strchr(name, '/') == nullptr) {
        const char* shared = "SOFTWARE\\Morrow\\Shared Files";
        const char* current = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
        char value[kPathSize];
        char path[kPathSize];
        DWORD size = sizeof value;
        HMODULE module = nullptr;
        if (MrlGetSpecialPath(value, shared, name, &size) == 0 &&
            std::snprintf(path, sizeof path, "%s", value) < static_cast<int>(sizeof path))
            module = LoadLibraryEx(path, nullptr, 0);
        size = sizeof value;
        if (module == nullptr && MrlGetSpecialPath(value, shared, "", &size) == 0 &&
            std::snprintf(path, sizeof path, "%s\\%s", value, name) < static_cast<int>(sizeof path))
            module = LoadLibraryEx(path, nullptr, 0);
        size = sizeof value;
        if (module == nullptr && MrlGetSpecialPath(value, current, "ProgramFilesDir", &size) == 0 &&
            std::snprintf(path, sizeof path, "%s\\Morrow\\Shared Files\\%s", value, name) < static_cast<int>(sizeof path))
            module = LoadLibraryEx(path, nullptr, 0);
        size = sizeof value;
        if (module == nullptr && MrlGetSpecialPath(value, current, "CommonFilesDir", &size) == 0 &&
            std::snprintf(path, sizeof path, "%s\\Morrow\\%s", value, name) < static_cast<int>(sizeof path))
            module = LoadLibraryEx(path, nullptr, 0);
        if (module != nullptr)
            return module;
    }
    return LoadLibraryEx(name, nullptr, 0);
}

void CDecoderBase::FindFileBesideModule(const char* name, char* path, size_t size) {
    if (size == 0)
        return;
    path[0] = '\0';
    char folder[kPathSize];
    if (ModuleFolder(folder, sizeof folder)) {
        std::snprintf(path, size, "%s%s", folder, name);
        if (PathFileExists(path))
            return;
    }
    char value[kPathSize];
    DWORD length = sizeof value;
    if (MrlGetSpecialPath(value, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", &length) == 0)
        std::snprintf(path, size, "%s\\Morrow\\Shared Files\\%s", value, name);
    else
        std::snprintf(path, size, "%s", name);
}
