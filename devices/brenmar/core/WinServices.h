#pragma once
// The plain services the library calls under the names of the Windows services they stand for:
// profile files read and rewritten line by line, the debug-output log, the millisecond tick and a
// few small helpers. They live in this namespace so that they never meet the C library's names.

#include <cstdint>
#include <string>

namespace brm::win {

int GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer, int size,
                            const char* path);
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path);
// 0 when written, -1 when the file can neither be read nor replaced, 1 without memory for its text.
int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);
int WritePrivateProfileInt(const char* section, const char* key, int value, const char* path);

// A profile file read once, for a caller that reads or writes many keys: the reads and writes follow
// the rules of the functions above on its text in memory, and Save() replaces the file once.
class ProfileFile {
public:
    explicit ProfileFile(const char* path);
    int GetString(const char* section, const char* key, const char* defaultText, char* buffer, int size) const;
    int GetInt(const char* section, const char* key, int defaultValue) const;
    // 0 when taken into the text, -1 when the file could not be read, 1 without memory for its text.
    int Write(const char* section, const char* key, const char* value);
    // 0 when written (or nothing was), -1 when the file cannot be replaced.
    int Save();

private:
    enum class State { None, Read, Missing, Failed, NoMemory };
    std::string m_Path;
    std::string m_Text;
    State m_State = State::None;
    unsigned m_Mode = 0;
    bool m_Changed = false;
};

void OutputDebugString(const char* text);
int64_t GetTickCount();
int itoa(int value, char* buffer, int radix);
int ltoa(long value, char* buffer, int radix);
int GetTempPath(int size, char* buffer);
int GetWindowsDirectory(char* buffer, int size);
long filelength(int fd);
void MessageBeep(unsigned type);

// Limits of a written key line: the value, and key plus value.
constexpr int kProfileValueLimit = 127;
constexpr int kProfileLineLimit = 252;
// The longest debug-output line, line end included.
constexpr int kDebugLineLimit = 511;

// The profile text rules on a text held in memory, shared by the readers and the writer.
namespace profile {
struct Match {
    bool sectionFound = false;
    bool keyFound = false;
    size_t valueBegin = 0;
    size_t valueEnd = 0;
    // Where a missing key of the first matching section is inserted.
    size_t insertAt = 0;
};
// Readers search every section of the name in turn; the writer (firstSectionOnly) only the first.
Match Find(const std::string& text, const char* section, const char* key, bool firstSectionOnly);
// The file's text after writing `key`=`value` into `section`.
std::string Rewrite(const std::string& text, const char* section, const char* key, const char* value);
} // namespace profile

} // namespace brm::win
