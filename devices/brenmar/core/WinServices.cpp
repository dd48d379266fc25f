#include "WinServices.h"

#include "CheckedFile.h"
#include "Clock.h"
#include "OwnerOnlyFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace brm::win {
namespace {

bool IsLineEnd(unsigned char byte) { return byte < 0x20 || byte > 0x7F; }

bool HasLineEnd(const char* text) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
        if (IsLineEnd(*c))
            return true;
    }
    return false;
}

enum class ReadResult { Read, Missing, Failed, NoMemory };

// A pipe, a device or an oversized file reads as a file that failed: the defaults answer.
ReadResult ReadWholeFile(const char* path, std::string& text) {
    try {
        switch (ReadRegularFile(path, kTextFileLimit, text)) {
        case FileState::Opened:
            return ReadResult::Read;
        case FileState::Missing:
            return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
        case FileState::Refused:
            break;
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        return ReadResult::NoMemory;
    }
    return ReadResult::Failed;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Replaces the file by writing a sibling first: a failure leaves the old file as it was. A link
// keeps naming its file, which is the one written; a file its caller may not write stays as it was;
// one in a folder the caller may not write, or that a sibling could not keep the owner of, is
// rewritten where it stands; a replaced file keeps its permissions, a new one gets `mode` (0: as
// created).
bool ReplaceFile(const char* path, const std::string& text, mode_t mode) {
    std::string target = path;
    struct stat named{};
    if (::lstat(path, &named) == 0 && S_ISLNK(named.st_mode)) {
        char* resolved = ::realpath(path, nullptr);
        if (resolved == nullptr)
            return false;
        target = resolved;
        std::free(resolved);
    }
    struct stat original{};
    const bool existed = ::stat(target.c_str(), &original) == 0;
    int inPlace = -1;
    if (existed) {
        if (!S_ISREG(original.st_mode))
            return false;
        inPlace = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (inPlace < 0)
            return false;
    }
    // Written where it stands: the way left when no sibling can replace the file.
    auto rewriteInPlace = [&] {
        const bool ok = ::ftruncate(inPlace, 0) == 0 && WriteAll(inPlace, text.data(), text.size()) &&
                        ::fsync(inPlace) == 0;
        return (::close(inPlace) == 0) && ok;
    };
    const std::string temporary = target + ".tmp";
    const int fd = OpenOutputFile(temporary.c_str(), O_TRUNC, 0666);
    if (fd < 0) {
        if (inPlace >= 0 && errno == EACCES)
            return rewriteInPlace();
        if (inPlace >= 0)
            ::close(inPlace);
        return false;
    }
    bool ok = WriteAll(fd, text.data(), text.size());
    // A sibling that cannot be handed to the file's owner would take the file from them.
    if (ok && existed && ::fchown(fd, original.st_uid, original.st_gid) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return rewriteInPlace();
    }
    if (inPlace >= 0)
        ::close(inPlace);
    const mode_t keep = existed ? mode_t(original.st_mode & 07777) : mode;
    if (ok && keep != 0)
        ok = ::fchmod(fd, keep) == 0;
    if (ok)
        ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// Decimal reading: leading blanks and a sign; no digits give 0; out-of-range values saturate.
int ReadDecimal(const char* text) {
    while (*text == ' ')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // The standard conversion saturates at the 64-bit range; the value is then cut to 32 bits.
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    while (*text >= '0' && *text <= '9') {
        const unsigned digit = unsigned(*text - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
        ++text;
    }
    if (negative)
        value = ~value + 1;
    return int(int32_t(uint32_t(value)));
}

int CopyOut(const char* text, size_t length, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    if (length > size_t(size - 1))
        length = size_t(size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return int(length);
}

std::mutex gDebugLogMutex;
int gDebugLogFd = -1;
bool gDebugLogRefused = false;
bool gDebugLogClosed = false;

// Closes the debug output when the library is unloaded (or the process ends); a line written
// after that is appended through a descriptor of its own.
struct DebugLogCloser {
    ~DebugLogCloser() {
        std::lock_guard<std::mutex> lock(gDebugLogMutex);
        if (gDebugLogFd >= 0)
            ::close(gDebugLogFd);
        gDebugLogFd = -1;
        gDebugLogClosed = true;
    }
} gDebugLogCloser;

} // namespace

namespace profile {

Match Find(const std::string& text, const char* section, const char* key, bool firstSectionOnly) {
    Match match;
    match.insertAt = text.size();
    const size_t sectionLength = std::strlen(section);
    const size_t keyLength = std::strlen(key);
    const size_t size = text.size();
    size_t scan = 0;
    while (scan < size) {
        const size_t open = text.find('[', scan);
        if (open == std::string::npos)
            break;
        scan = open + 1;
        if (open != 0 && !IsLineEnd(static_cast<unsigned char>(text[open - 1])))
            continue;
        if (text.compare(open + 1, sectionLength, section) != 0 || open + 1 + sectionLength >= size ||
            text[open + 1 + sectionLength] != ']')
            continue;
        match.sectionFound = true;
        size_t line = open + 1 + sectionLength + 1;
        for (;;) {
            while (line < size && !IsLineEnd(static_cast<unsigned char>(text[line])))
                ++line;
            while (line < size && IsLineEnd(static_cast<unsigned char>(text[line])))
                ++line;
            if (line >= size) {
                match.insertAt = size;
                break;
            }
            if (text[line] == '[') {
                match.insertAt = line;
                break;
            }
            if (text.compare(line, keyLength, key) == 0) {
                size_t at = line + keyLength;
                while (at < size && text[at] == ' ')
                    ++at;
                if (at < size && text[at] == '=') {
                    match.keyFound = true;
                    match.valueBegin = at + 1;
                    size_t end = at + 1;
                    while (end < size && !IsLineEnd(static_cast<unsigned char>(text[end])))
                        ++end;
                    match.valueEnd = end;
                    return match;
                }
            }
        }
        if (firstSectionOnly)
            return match;
        scan = line;
    }
    return match;
}

std::string Rewrite(const std::string& text, const char* section, const char* key, const char* value) {
    const Match match = Find(text, section, key, true);
    std::string out;
    if (match.keyFound) {
        out.reserve(text.size() + std::strlen(value) + 1);
        out.append(text, 0, match.valueBegin);
        out.append(value);
        if (match.valueEnd >= text.size())
            out.append("\n");
        else
            out.append(text, match.valueEnd, std::string::npos);
    } else if (match.sectionFound) {
        const size_t at = match.insertAt;
        out.append(text, 0, at);
        if (at > 0 && !IsLineEnd(static_cast<unsigned char>(text[at - 1])))
            out.append("\n");
        out.append(key).append("=").append(value).append("\n");
        out.append(text, at, std::string::npos);
    } else {
        out = text;
        out.append("\n[").append(section).append("]\n").append(key).append("=").append(value).append("\n");
    }
    return out;
}

} // namespace profile

ProfileFile::ProfileFile(const char* path) {
    if (path == nullptr || *path == '\0')
        return;
    try {
        m_Path = path;
    } catch (const std::bad_alloc&) {
        m_State = State::NoMemory;
        return;
    }
    switch (ReadWholeFile(path, m_Text)) {
    case ReadResult::Read: {
        m_State = State::Read;
        struct stat info{};
        if (::stat(path, &info) == 0)
            m_Mode = info.st_mode & 07777;
        break;
    }
    case ReadResult::Missing:
        m_State = State::Missing;
        break;
    case ReadResult::Failed:
        m_State = State::Failed;
        break;
    case ReadResult::NoMemory:
        m_State = State::NoMemory;
        break;
    }
}

int ProfileFile::GetString(const char* section, const char* key, const char* defaultText, char* buffer,
                           int size) const {
    const char* fallback = defaultText != nullptr ? defaultText : "";
    if (section != nullptr && key != nullptr && m_State == State::Read) {
        const profile::Match match = profile::Find(m_Text, section, key, false);
        if (match.keyFound)
            return CopyOut(m_Text.data() + match.valueBegin, match.valueEnd - match.valueBegin, buffer, size);
    }
    return CopyOut(fallback, std::strlen(fallback), buffer, size);
}

int ProfileFile::GetInt(const char* section, const char* key, int defaultValue) const {
    if (section == nullptr || key == nullptr || m_State != State::Read)
        return defaultValue;
    const profile::Match match = profile::Find(m_Text, section, key, false);
    if (!match.keyFound)
        return defaultValue;
    return ReadDecimal(std::string(m_Text, match.valueBegin, match.valueEnd - match.valueBegin).c_str());
}

int ProfileFile::Write(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr || m_State == State::None)
        return -1;
    // A name with a line-end byte could never be read back; one that long cannot stand in a key line.
    const int keyLength = int(std::strlen(key));
    if (HasLineEnd(section) || HasLineEnd(key) || keyLength > kProfileLineLimit)
        return -1;
    try {
        std::string written = (value == nullptr || *value == '\0') ? std::string(" ") : std::string(value);
        size_t end = 0;
        while (end < written.size() && !IsLineEnd(static_cast<unsigned char>(written[end])))
            ++end;
        int limit = kProfileValueLimit;
        if (keyLength + limit > kProfileLineLimit)
            limit = kProfileLineLimit - keyLength;
        if (end > size_t(limit))
            end = size_t(limit);
        written.resize(end);
        if (written.empty())
            written.assign(1, ' ');
        if (m_State == State::Failed)
            return -1;
        if (m_State == State::NoMemory)
            return 1;
        m_Text = profile::Rewrite(m_Text, section, key, written.c_str());
        // Read from now on as the file it will become.
        m_State = State::Read;
        m_Changed = true;
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int ProfileFile::Save() {
    if (!m_Changed)
        return 0;
    if (!ReplaceFile(m_Path.c_str(), m_Text, mode_t(m_Mode)))
        return -1;
    // The file as written: a later write keeps the mode it now has.
    m_Changed = false;
    struct stat info{};
    if (::stat(m_Path.c_str(), &info) == 0)
        m_Mode = info.st_mode & 07777;
    return 0;
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer, int size,
                            const char* path) {
    return ProfileFile(section != nullptr && key != nullptr ? path : nullptr)
        .GetString(section, key, defaultText, buffer, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    return ProfileFile(section != nullptr && key != nullptr ? path : nullptr).GetInt(section, key, defaultValue);
}

int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || *path == '\0')
        return -1;
    ProfileFile file(path);
    const int written = file.Write(section, key, value);
    return written != 0 ? written : file.Save();
}

int WritePrivateProfileInt(const char* section, const char* key, int value, const char* path) {
    char digits[24];
    itoa(value, digits, 10);
    return WritePrivateProfileString(section, key, digits, path);
}

void OutputDebugString(const char* text) {
    if (text == nullptr || std::strcmp(text, "EXIT") == 0)
        return;
    char line[kDebugLineLimit + 1];
    int length = std::snprintf(line, sizeof line, "[%ld] %s", long(GetTickCount()), text);
    if (length < 0)
        return;
    if (length > kDebugLineLimit - 1)
        length = kDebugLineLimit - 1;
    line[length++] = '\n';
    // Written under the lock, so that the descriptor cannot be closed (and its number reused) meanwhile.
    std::lock_guard<std::mutex> lock(gDebugLogMutex);
    if (gDebugLogClosed) {
        const int fd = CreateOwnerOnlyFile("OutputDebugString.log", OwnerOnlyMode::Append, false);
        if (fd >= 0) {
            const ssize_t written = ::write(fd, line, size_t(length));
            (void)written;
            ::close(fd);
        }
        return;
    }
    if (gDebugLogFd < 0) {
        // Its own refusal cannot be written into it: the standard error has it, once.
        gDebugLogFd = CreateOwnerOnlyFile("OutputDebugString.log", OwnerOnlyMode::Truncate, false);
        const char* why = gDebugLogFd < 0 ? RefusalOf("OutputDebugString.log") : nullptr;
        if (why != nullptr && !gDebugLogRefused)
            std::fprintf(stderr, "ERROR: file OutputDebugString.log refused: %s\n", why);
        gDebugLogRefused = why != nullptr;
        if (gDebugLogFd >= 0) {
            // Appending keeps each line whole beside other writers of the file.
            const int flags = ::fcntl(gDebugLogFd, F_GETFL);
            ::fcntl(gDebugLogFd, F_SETFL, flags | O_APPEND);
        }
    }
    if (gDebugLogFd >= 0) {
        const ssize_t written = ::write(gDebugLogFd, line, size_t(length));
        (void)written;
    }
}

int64_t GetTickCount() {
    const timespec now = CurrentClock().MonotonicNow();
    return int64_t(now.tv_sec % 2097152) * 1000 + int64_t(now.tv_nsec) / 1000000;
}

int itoa(int value, char* buffer, int radix) {
    (void)radix;
    return std::sprintf(buffer, "%d", value);
}

int ltoa(long value, char* buffer, int radix) {
    (void)radix;
    return std::sprintf(buffer, "%ld", value);
}

int GetTempPath(int size, char* buffer) {
    (void)size;
    std::strcpy(buffer, "./");
    return 2;
}

int GetWindowsDirectory(char* buffer, int size) {
    (void)size;
    std::strcpy(buffer, "./");
    return 2;
}

long filelength(int fd) {
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return -1;
    ::lseek(fd, 0, SEEK_END);
    return long(info.st_size);
}

void MessageBeep(unsigned type) { (void)type; }

} // namespace brm::win
