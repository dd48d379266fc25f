#include "MrlWin/MrlWin.h"

#include "Log.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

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
        FILE* file = lpFileName != nullptr ? std::fopen(lpFileName, "rbe") : nullptr;
        if (file == nullptr) {
            MRL_WARN("%s cannot open", lpFileName != nullptr ? lpFileName : "(null)");
            return nDefault;
        }
        const char* key = lpKeyName != nullptr ? lpKeyName : "";
        const size_t keyLength = std::strlen(key);
        char line[kLineSize];
        for (;;) {
            // One line of at most kLineSize - 1 characters; a longer one is read to its end and never
            // matches.
            size_t length = 0;
            bool overlong = false;
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
                if (length < sizeof line - 1)
                    line[length++] = static_cast<char>(c);
                else
                    overlong = true;
            }
            if (c == EOF && length == 0 && !overlong)
                break;
            line[length] = '\0';
            int value = 0;
            if (!overlong && std::strncmp(line, key, keyLength) == 0 && ScanValue(line, keyLength, value)) {
                std::fclose(file);
                return value;
            }
            if (c == EOF)
                break;
        }
        std::fclose(file);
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
