#include "Support/IniFile.h"

#include "Util/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using QDR::CString;

namespace {

const char* const TrimSet = "\n\r \t";

bool ReadWholeFile(const CString& path, std::string& contents) {
    contents.clear();
    FILE* file = QDR::OpenRegularStreamForReading(path.c_str());
    if (file == nullptr)
        return false;
    char block[8192];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        contents.append(block, n);
    std::fclose(file);
    return true;
}

// Lines as the reader sees them: split at line feeds, the last one without its feed.
std::vector<std::string> SplitLines(const std::string& contents) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        lines.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

CString Lowered(const CString& text) {
    CString lower(text);
    lower.MakeLower();
    return lower;
}

bool IsSectionLine(const std::string& line) {
    CString trimmed(line);
    trimmed.Trim(TrimSet);
    return trimmed.GetLength() > 0 && trimmed.GetAt(0) == '[' && trimmed.Find(']') == trimmed.GetLength() - 1;
}

bool SectionMatches(const std::string& line, const CString& section) {
    return IsSectionLine(line) && Lowered(CString(line)).Find(Lowered("[" + section + "]").c_str()) >= 0;
}

bool IsComment(const std::string& line) {
    return (!line.empty() && line[0] == ';') || (line.size() >= 2 && line[0] == '/' && line[1] == '/');
}

// The trimmed key name of a key line; false for any other line.
bool KeyName(const std::string& line, CString& name) {
    if (IsComment(line))
        return false;
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    name = CString(line.substr(0, equals));
    name.Trim(TrimSet);
    return true;
}

CString ValueOf(const std::string& line) {
    CString value(line.substr(line.find('=') + 1));
    value.Trim(TrimSet);
    return value;
}

bool WriteAll(int fd, const std::string& contents) {
    size_t at = 0;
    while (at < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + at, contents.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Writes `contents` to a new file beside the file `path` names and moves it over that file. A file
// its caller may not open for writing is left alone, and a link keeps naming the file it names.
// In a folder its caller may not write, a file it may write is rewritten where it stands.
bool ReplaceFile(const CString& path, const std::string& contents) {
    static unsigned counter = 0;
    std::string target = path.c_str();
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (resolved == nullptr) {
            // A link to a file not made yet: the file is made where it points.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
            if (fd < 0)
                return false;
            bool written = WriteAll(fd, contents) && ::fsync(fd) == 0;
            written = ::close(fd) == 0 && written;
            if (!written) {
                // The file this write made goes again; the link stays.
                if (char* made = ::realpath(target.c_str(), nullptr)) {
                    ::unlink(made);
                    std::free(made);
                }
            }
            return written;
        }
        target = resolved;
        std::free(resolved);
    }
    struct stat original {};
    const bool existed = ::stat(target.c_str(), &original) == 0;
    int inPlace = -1;
    if (existed) {
        if (!S_ISREG(original.st_mode))
            return false;
        inPlace = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (inPlace < 0)
            return false;
    }
    const unsigned number = __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
    CString temporary;
    temporary.Format("%s.%ld.%u.tmp", target.c_str(), static_cast<long>(getpid()), number);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENAMETOOLONG) {
        // A file name at the folder's length limit: a short name in the same folder.
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        temporary.Format("%s.%ld.%u.tmp", folder.c_str(), static_cast<long>(getpid()), number);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        const bool folderLocked = errno == EACCES;
        bool written = false;
        if (inPlace >= 0 && folderLocked)
            written = ::ftruncate(inPlace, 0) == 0 && WriteAll(inPlace, contents) && ::fsync(inPlace) == 0;
        if (inPlace >= 0)
            written = ::close(inPlace) == 0 && written;
        return written;
    }
    ::close(inPlace);
    bool written = WriteAll(fd, contents);
    if (written && existed) {
        // Only root may hand a file to another owner; for anyone else the file is theirs already.
        if (::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM)
            written = false;
        ::fchmod(fd, original.st_mode & 07777);
    }
    if (written)
        written = ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Whether a key line written for these names reads back under them: a section name holds no
// "]" and a key no "=", neither a line feed, and the key is no comment and has no blanks at its
// ends (the read trims them).
bool NamesReadBack(const CString& section, const CString& key) {
    const std::string s = section.c_str(), k = key.c_str();
    if (s.find_first_of("]\n") != std::string::npos || k.find_first_of("=\n") != std::string::npos)
        return false;
    if (!k.empty() && (std::strchr(TrimSet, k.front()) != nullptr || std::strchr(TrimSet, k.back()) != nullptr))
        return false;
    return !IsComment(k);
}

} // namespace

int IniFile::LeadingInt(const CString& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

CString IniFile::GetValue(const CString& section, const CString& key, bool& found) const {
    found = false;
    std::string contents;
    if (!ReadWholeFile(m_FileName, contents))
        return CString();
    bool inSection = false;
    for (const std::string& line : SplitLines(contents)) {
        if (!inSection) {
            inSection = SectionMatches(line, section);
            continue;
        }
        if (IsSectionLine(line))
            break;
        CString name;
        if (KeyName(line, name) && name == key) {
            found = true;
            return ValueOf(line);
        }
    }
    return CString();
}

CString IniFile::GetValue(const CString& section, const CString& key) const {
    bool found = false;
    return GetValue(section, key, found);
}

CString IniFile::GetString(const char* section, const char* key, const char* defaultValue) const {
    if (section != nullptr && key != nullptr) {
        bool found = false;
        CString value = GetValue(section, key, found);
        return found ? value : CString(defaultValue);
    }
    std::string contents;
    ReadWholeFile(m_FileName, contents);
    CString list;
    bool inSection = false;
    for (const std::string& line : SplitLines(contents)) {
        if (section == nullptr) {
            if (!IsSectionLine(line))
                continue;
            const size_t open = line.find('['), close = line.find(']');
            CString name(line.substr(open + 1, close > open ? close - open - 1 : 0));
            name.Trim(TrimSet);
            if (!name.IsEmpty())
                list += name + ",";
            continue;
        }
        if (!inSection) {
            inSection = SectionMatches(line, section);
            continue;
        }
        if (IsSectionLine(line))
            break;
        CString name;
        if (KeyName(line, name) && !name.IsEmpty())
            list += name + ",";
    }
    return list;
}

int IniFile::GetInt(const CString& section, const CString& key, int defaultValue) const {
    bool found = false;
    CString value = GetValue(section, key, found);
    return found ? LeadingInt(value) : defaultValue;
}

bool IniFile::GetBool(const CString& section, const CString& key, bool defaultValue) const {
    bool found = false;
    CString value = GetValue(section, key, found);
    if (found && value.CompareNoCase("true") == 0)
        return true;
    if (found && value.CompareNoCase("false") == 0)
        return false;
    return defaultValue;
}

bool IniFile::SetValue(const CString& section, const CString& key, const CString& value) const {
    if (!NamesReadBack(section, key))
        return false;
    std::string old;
    ReadWholeFile(m_FileName, old);
    std::vector<std::string> lines;
    for (std::string& line : SplitLines(old))
        if (!line.empty())
            lines.push_back(std::move(line));

    const std::string keyLine = std::string(key.c_str()) + " = " + value.c_str();
    std::string out;
    bool placed = false, inSection = false, sectionFound = false;
    for (size_t number = 0; number < lines.size(); ++number) {
        const std::string& line = lines[number];
        if (placed) {
            out += line + "\n";
            continue;
        }
        if (IsSectionLine(line)) {
            if (inSection) {
                // The matching section ends here: the key goes at its end.
                out += keyLine + "\n";
                placed = true;
                if (number >= 2)
                    out += "\n";
                out += line + "\n";
                continue;
            }
            if (number >= 2)
                out += "\n";
            if (!sectionFound && SectionMatches(line, section)) {
                out += "\n";
                sectionFound = inSection = true;
            }
            out += line + "\n";
            continue;
        }
        CString name;
        if (inSection && KeyName(line, name) && name == key) {
            out += keyLine + "\n";
            placed = true;
            continue;
        }
        out += line + "\n";
    }
    if (!placed) {
        if (sectionFound) {
            out += keyLine;
        } else {
            if (lines.size() >= 3)
                out += "\n";
            out += std::string("[") + section.c_str() + "]\n" + keyLine;
        }
    }
    out += "\n";
    return ReplaceFile(m_FileName, out);
}

bool IniFile::SetInt(const CString& section, const CString& key, int value) const {
    CString text;
    text.Format("%d", value);
    return SetValue(section, key, text);
}

bool IniFile::SetBool(const CString& section, const CString& key, bool value) const {
    return SetValue(section, key, value ? "true" : "false");
}

unsigned long IniFile::GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                               char* buffer, unsigned long size, const char* path) {
    IniFile file{CString(path)};
    CString result = file.GetString(section, key, defaultValue);
    const unsigned long length = static_cast<unsigned long>(result.GetLength());
    if (buffer != nullptr && size > 0) {
        const unsigned long n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, result.c_str(), n);
        buffer[n] = '\0';
    }
    return length;
}
