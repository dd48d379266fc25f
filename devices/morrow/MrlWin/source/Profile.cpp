#include "MrlWin/MrlWin.h"

#include "CheckedFile.h"
#include "Log.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr size_t kLineSize = 1024;

// The value of a line key=integer for `key`: '=' right after the key, blanks allowed after it, a
// sign and decimal digits, trailing text ignored; out-of-range values are clamped.
bool ScanValue(const char* line, size_t keyLength, int& value) {
    const char* p = line + keyLength;
    if (*p != '=')
        return false;
    ++p;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (*p - '0');
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    value = signedValue > INT_MAX ? INT_MAX : signedValue < INT_MIN ? INT_MIN : static_cast<int>(signedValue);
    return true;
}

} // namespace

extern "C" {

int GetPrivateProfileInt(LPCSTR, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName) {
    try {
        // A regular file of a bounded size only: a pipe, a device or an endless file is refused.
        std::string text;
        if (brm::ReadRegularFile(lpFileName, brm::kTextFileLimit, text) != brm::FileState::Opened) {
            MRL_WARN("%s cannot open", lpFileName != nullptr ? lpFileName : "(null)");
            return nDefault;
        }
        const char* key = lpKeyName != nullptr ? lpKeyName : "";
        const size_t keyLength = std::strlen(key);
        char line[kLineSize];
        for (size_t at = 0; at < text.size();) {
            // One line of at most kLineSize - 1 characters; a longer one never matches.
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const size_t length = end - at;
            if (length < sizeof line) {
                std::memcpy(line, text.data() + at, length);
                line[length] = '\0';
                int value = 0;
                if (std::strncmp(line, key, keyLength) == 0 && ScanValue(line, keyLength, value))
                    return value;
            }
            at = end + 1;
        }
        MRL_INFO("%s is not found", key);
    } catch (const std::exception& e) {
        MRL_ERROR("%s", e.what());
    }
    return nDefault;
}

// The registry answers success at once and stores nothing; every output keeps the caller's value.
LONG RegOpenKeyEx(HKEY, LPCSTR, DWORD, REGSAM, HKEY*) {
    return ERROR_SUCCESS;
}
LONG RegCreateKeyEx(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, HKEY*, DWORD*) {
    return ERROR_SUCCESS;
}
LONG RegQueryValueEx(HKEY, LPCSTR, DWORD*, DWORD*, BYTE*, DWORD*) {
    return ERROR_SUCCESS;
}
LONG RegSetValueEx(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) {
    return ERROR_SUCCESS;
}
LONG RegEnumKeyEx(HKEY, DWORD, LPSTR, DWORD*, DWORD*, LPSTR, DWORD*, FILETIME*) {
    return ERROR_SUCCESS;
}
LONG RegDeleteKey(HKEY, LPCSTR) {
    return ERROR_SUCCESS;
}
LONG RegDeleteValue(HKEY, LPCSTR) {
    return ERROR_SUCCESS;
}
LONG RegCloseKey(HKEY) {
    return ERROR_SUCCESS;
}

} // extern "C"
