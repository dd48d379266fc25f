#pragma once
// The library's ini files: sections in square brackets, key=value lines. Holds only the path;
// every read scans the file from the top, every write rewrites it whole.

#include "Support/QdrString.h"

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(const QDR::CString& path) : m_FileName(path) {}

    void SetFileName(const QDR::CString& path) { m_FileName = path; }
    const QDR::CString& GetFileName() const { return m_FileName; }

    QDR::CString GetValue(const QDR::CString& section, const QDR::CString& key, bool& found) const;
    QDR::CString GetValue(const QDR::CString& section, const QDR::CString& key) const;
    // A null key lists the section's key names, a null section the section names, each followed
    // by a comma.
    QDR::CString GetString(const char* section, const char* key, const char* defaultValue) const;
    int GetInt(const QDR::CString& section, const QDR::CString& key, int defaultValue) const;
    bool GetBool(const QDR::CString& section, const QDR::CString& key, bool defaultValue) const;

    // The new contents go to a temporary file beside the original (the file a link names), which
    // then replaces it: a failed write leaves the original as it was. False, and nothing written,
    // when the file exists but its caller may not open it for writing, or when the line could not
    // be read back under these names (a "]" or line feed in the section, a "=" or line feed in the
    // key, a key that is a comment or has blanks at its ends).
    bool SetValue(const QDR::CString& section, const QDR::CString& key, const QDR::CString& value) const;
    bool SetString(const QDR::CString& section, const QDR::CString& key, const QDR::CString& value) const {
        return SetValue(section, key, value);
    }
    bool SetInt(const QDR::CString& section, const QDR::CString& key, int value) const;
    bool SetBool(const QDR::CString& section, const QDR::CString& key, bool value) const;

    // The result cut to size - 1 characters and NUL-terminated (nothing is copied for size 0);
    // answers the length of the whole result.
    static unsigned long GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                                 char* buffer, unsigned long size, const char* path);

    // The decimal integer at the start of a text (0 when it has none), held to the int range.
    static int LeadingInt(const QDR::CString& text);

private:
    QDR::CString m_FileName;
};
