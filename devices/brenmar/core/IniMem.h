#pragma once
// An ini text held in memory and bound to one current section; names are compared without case.

#include "BrmString.h"

#include <memory>

namespace brm {

class CIniMem {
public:
    CIniMem();
    CIniMem(const CIniMem&) = delete;
    ~CIniMem();

    int LoadFile(const char* path, const char* section);
    int LoadMem(const char* text, const char* section, const char* file);
    int SaveFile(const char* path);
    // Appends the current section's key lines ("key=value", one "\n" between lines) to `out`.
    int SaveString(BRM_CString& out);
    int GetInt(const char* key, int defaultValue);
    char* GetString(const char* key, const char* defaultText, char* buffer, unsigned size);
    int WriteString(const char* key, const char* value);
    int WriteInt(const char* key, int value);
    CIniMem& operator=(const CIniMem& source);

    const char* FileName() const { return m_fileName.GetBuffer(); }
    const char* Section() const { return m_section.GetBuffer(); }

private:
    struct Data;
    std::unique_ptr<Data> m_data;
    BRM_CString m_fileName;
    BRM_CString m_section;
};

// The driver layer's environment, empty until the exported interface loads it.
extern CIniMem env;

} // namespace brm
