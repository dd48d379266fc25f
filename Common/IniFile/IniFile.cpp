#include "IniFile/IniFile.h"

#include "Util/PositionedIo.h"
#include "Util/stdString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <tuple>

namespace QDR::IniFile {

namespace {

using QDR::Util::stdString::equalToNoCase;

using QDR::Util::stdString::isWhite;
using QDR::Util::stdString::trimWhite;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A header is "[name]" once trimmed, with something other than white space between the brackets.
bool HeaderName(const std::string& line, std::string& name) {
    std::string trimmed = trimWhite(line);
    if (trimmed.size() < 3 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    std::string inner = trimmed.substr(1, trimmed.size() - 2);
    if (trimWhite(inner).empty())
        return false;
    name = std::move(inner);
    return true;
}

bool IsHeader(const std::string& line) {
    std::string name;
    return HeaderName(line, name);
}

bool IsComment(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && isWhite(line[i]))
        ++i;
    if (i >= line.size())
        return false;
    if (line[i] == '#' || line[i] == ';')
        return true;
    return line.compare(i, 2, "//") == 0;
}

// The trimmed key of a key line and where its "=" stands; false for lines that carry no key.
bool KeyOfLine(const std::string& line, std::string& key, size_t& equalsAt) {
    if (IsComment(line))
        return false;
    equalsAt = line.find('=');
    if (equalsAt == std::string::npos)
        return false;
    key = trimWhite(line.substr(0, equalsAt));
    return true;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Closes the descriptor it owns. Never waits for a writer or reader (a pipe named as the file),
// and holds nothing but a regular file: anything else counts as a file that cannot be opened.
class FileHandle {
public:
    FileHandle(const std::string& path, int flags)
        : m_Fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)) {
        struct stat info {};
        if (m_Fd >= 0 && (::fstat(m_Fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(m_Fd);
            m_Fd = -1;
        }
    }
    ~FileHandle() {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_Fd; }
    bool ok() const { return m_Fd >= 0; }

private:
    int m_Fd;
};

// Lower case as equalToNoCase compares, so that equal keys index alike.
std::string LowerNoCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Writes this process made to each file through any ini object: a change that leaves size and
// times as they were (within the file system's time resolution) is still seen by the others. Plain
// data, usable from load-time initialisers and static destructors of any module: a small table in
// which a file that drops out bumps a count that every index is checked against as well.
struct FileWrites {
    uint64_t device = 0, inode = 0, count = 0;
};
constinit std::mutex g_WritesMutex;
constinit FileWrites g_Writes[64] = {};
constinit size_t g_NextDropped = 0;
constinit uint64_t g_Dropped = 0;

void CountWrite(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return;
    const uint64_t device = uint64_t(info.st_dev), inode = uint64_t(info.st_ino);
    std::lock_guard lock(g_WritesMutex);
    for (FileWrites& entry : g_Writes) {
        if (entry.count != 0 && entry.device == device && entry.inode == inode) {
            ++entry.count;
            return;
        }
    }
    for (FileWrites& entry : g_Writes) {
        if (entry.count == 0) {
            entry = {device, inode, 1};
            return;
        }
    }
    g_Writes[g_NextDropped] = {device, inode, 1};
    g_NextDropped = (g_NextDropped + 1) % std::size(g_Writes);
    ++g_Dropped;
}

// Writes to the file and files dropped from the table so far.
std::pair<uint64_t, uint64_t> WritesTo(uint64_t device, uint64_t inode) {
    std::lock_guard lock(g_WritesMutex);
    for (const FileWrites& entry : g_Writes) {
        if (entry.count != 0 && entry.device == device && entry.inode == inode)
            return {entry.count, g_Dropped};
    }
    return {0, g_Dropped};
}

bool FileSize(int fd, uint64_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0)
        return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

using QDR::ReadAt;
using QDR::WriteAt;

// Reads a file line by line from an offset, through a small buffer, noting where each line starts.
class LineReader {
public:
    LineReader(int fd, uint64_t offset) : m_Fd(fd), m_Offset(offset) {}

    // One line without its line feed; false at the end of the file (or on a read error).
    bool Next(std::string& line, bool& endedWithLF) {
        line.clear();
        endedWithLF = false;
        m_LineStart = m_Offset;
        bool any = false;
        for (;;) {
            if (m_Pos == m_Buffer.size() && !Fill())
                return any;
            any = true;
            size_t end = m_Buffer.find('\n', m_Pos);
            if (end == std::string::npos) {
                line.append(m_Buffer, m_Pos, std::string::npos);
                m_Offset += m_Buffer.size() - m_Pos;
                m_Pos = m_Buffer.size();
                continue;
            }
            line.append(m_Buffer, m_Pos, end - m_Pos);
            m_Offset += end - m_Pos + 1;
            m_Pos = end + 1;
            endedWithLF = true;
            return true;
        }
    }

    uint64_t LineStart() const { return m_LineStart; } // of the line last returned
    uint64_t Offset() const { return m_Offset; }         // of the first byte not yet returned

private:
    bool Fill() {
        // Small at first, as most reads want one line; larger as a long read goes on.
        m_Buffer.resize(m_Chunk);
        m_Chunk = std::min<size_t>(m_Chunk * 2, 4096);
        ssize_t n;
        do {
            n = ::pread(m_Fd, m_Buffer.data(), m_Buffer.size(), static_cast<off_t>(m_Offset));
        } while (n < 0 && errno == EINTR);
        m_Buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        m_Pos = 0;
        return n > 0;
    }

    int m_Fd;
    uint64_t m_Offset;
    uint64_t m_LineStart = 0;
    std::string m_Buffer;
    size_t m_Pos = 0;
    size_t m_Chunk = 256;
};

constexpr const char* ByteOrderMark = "\xEF\xBB\xBF";

// Where the text starts: behind a UTF-8 byte order mark when the file begins with one.
uint64_t ContentStart(int fd) {
    std::string head;
    if (ReadAt(fd, 0, 3, head) && head == ByteOrderMark)
        return 3;
    return 0;
}

// Whether a line begins at `offset`: an offset that went stale may fall inside a line whose end
// reads like a header.
bool AtLineStart(int fd, uint64_t offset) {
    if (offset == 0)
        return true;
    std::string before;
    if (!ReadAt(fd, offset - 1, 1, before))
        return false;
    return before == "\n" || (offset == 3 && ContentStart(fd) == 3);
}

// Replaces the bytes [start, end) by `text`: the rest of the file behind `end` is held in memory,
// written back behind the new text, and the file is cut to its new length. A write that stops
// short (no room, a size limit below the file's size) puts the old bytes back: the file is then
// as it was, never the new line followed by part of the moved rest and the old bytes again.
bool ReplaceRegion(int fd, uint64_t start, uint64_t end, const std::string& text) {
    uint64_t size = 0;
    if (!FileSize(fd, size) || start > end || end > size)
        return false;
    std::string replaced;
    std::string tail;
    try {
        if (end < size && !ReadAt(fd, end, static_cast<size_t>(size - end), tail))
            return false;
        if (start < end && !ReadAt(fd, start, static_cast<size_t>(end - start), replaced))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A file that grows gets its room before anything is written: a disk without room (full, or a
    // size limit) must not leave the file cut short where the room ran out, the keys behind the
    // edit gone.
    const uint64_t newSize = start + text.size() + tail.size();
    if (newSize > size &&
        ::posix_fallocate(fd, static_cast<off_t>(size), static_cast<off_t>(newSize - size)) != 0) {
        [[maybe_unused]] const int restored = ::ftruncate(fd, static_cast<off_t>(size));
        return false;
    }
    size_t textDone = 0;
    size_t tailDone = 0;
    if (WriteAt(fd, start, text, textDone) && WriteAt(fd, start + text.size(), tail, tailDone) &&
        ::ftruncate(fd, static_cast<off_t>(newSize)) == 0)
        return true;
    // Only bytes that were written are put back: those behind them never changed, and rewriting
    // them could stop at the same limit.
    const uint64_t changed = textDone + tailDone;
    const uint64_t original = size - start;
    if (changed > 0) {
        std::string old = std::move(replaced);
        old += tail;
        old.resize(static_cast<size_t>(std::min(changed, original)));
        size_t restored = 0;
        WriteAt(fd, start, old, restored);
    }
    [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(size));
    return false;
}

// Names as the getters and setters take them: trimmed, and without brackets in the section.
bool CleanNames(const std::string& section, const std::string& key, std::string& cleanSection,
                std::string& cleanKey) {
    cleanSection = trimWhite(section);
    cleanKey = trimWhite(key);
    return cleanSection.find_first_of("[]") == std::string::npos;
}

} // namespace

IniFile::IniFile(const std::string& path) { SetFileName(path); }

void IniFile::SetFileName(const std::string& path) {
    m_FileName = path;
    m_Sections.clear();
    IndexSectionNames(); // nothing of the previous file's index outlives a path that cannot be opened
    m_SectionsStamp = FileStamp();
    FileHandle file(m_FileName, O_RDWR | O_CREAT);
    if (file.ok())
        PopulateSectionList(file.get());
}

bool IniFile::StampOf(int fd, FileStamp& stamp) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    stamp.device = uint64_t(info.st_dev);
    stamp.inode = uint64_t(info.st_ino);
    stamp.size = uint64_t(info.st_size);
    stamp.modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    std::tie(stamp.writes, stamp.dropped) = WritesTo(stamp.device, stamp.inode);
    return true;
}

void IniFile::PopulateSectionList(int fd) {
    m_Sections.clear();
    if (!StampOf(fd, m_SectionsStamp))
        m_SectionsStamp = FileStamp();
    LineReader reader(fd, ContentStart(fd));
    std::string line;
    std::string name;
    bool endedWithLF = false;
    while (reader.Next(line, endedWithLF)) {
        if (HeaderName(line, name))
            m_Sections.emplace_back(Lower(name), reader.LineStart());
    }
    IndexSectionNames();
}

void IniFile::IndexSectionNames() {
    m_FirstSection.clear();
    for (size_t i = 0; i < m_Sections.size(); ++i)
        m_FirstSection.emplace(m_Sections[i].first, i);
}

bool IniFile::GetStreamToSection(int fd, const std::string& section, SectionPosition& position,
                                 const FileStamp* now) {
    if (section.empty()) {
        // The lines before the first header.
        position.bodyOffset = ContentStart(fd);
        position.headerEndedWithLF = true;
        return true;
    }
    // Offsets from before a change made elsewhere may land on a later section of the same name.
    FileStamp stamp;
    if (now == nullptr && StampOf(fd, stamp))
        now = &stamp;
    if (now == nullptr || !(*now == m_SectionsStamp))
        PopulateSectionList(fd);
    const std::string wanted = Lower(section);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto first = m_FirstSection.find(wanted);
        if (first != m_FirstSection.end()) {
            const uint64_t offset = m_Sections[first->second].second;
            LineReader reader(fd, offset);
            std::string line;
            bool endedWithLF = false;
            if (AtLineStart(fd, offset) && reader.Next(line, endedWithLF) && IsHeader(line) &&
                equalToNoCase(trimWhite(line), "[" + section + "]")) {
                position.bodyOffset = reader.Offset();
                position.headerEndedWithLF = endedWithLF;
                return true;
            }
        }
        if (attempt == 0)
            PopulateSectionList(fd); // the file changed since the index was built, or it lacks the name
    }
    return false;
}

bool IniFile::Replace(int fd, uint64_t start, uint64_t end, const std::string& text) {
    FileStamp before;
    const bool wasTrue = StampOf(fd, before) && before == m_SectionsStamp;
    const bool replaced = ReplaceRegion(fd, start, end, text);
    CountWrite(fd); // also after a write that failed half-way
    if (!replaced)
        return false;
    // The index moved along below stays true only when it was true before the edit.
    if (!wasTrue || !StampOf(fd, m_SectionsStamp))
        m_SectionsStamp = FileStamp();
    // Keep the offsets behind the change true, so that a header that moved onto the old offset of
    // another section of the same name is not taken for it.
    for (auto it = m_Sections.begin(); it != m_Sections.end();) {
        if (it->second >= end) {
            it->second = it->second - (end - start) + text.size();
            ++it;
        } else if (it->second >= start) {
            it = m_Sections.erase(it);
        } else {
            ++it;
        }
    }
    IndexSectionNames();
    return true;
}

const IniFile::SectionKeys& IniFile::KeysOfSection(int fd, const std::string& section,
                                                   const SectionPosition& position, bool rebuild) {
    SectionKeys& keys = m_Keys[Lower(section)];
    if (keys.made && !rebuild && keys.bodyOffset == position.bodyOffset)
        return keys;
    keys.firstLine.clear();
    keys.bodyOffset = position.bodyOffset;
    keys.made = true;
    LineReader reader(fd, position.bodyOffset);
    std::string line;
    std::string key;
    size_t equalsAt = 0;
    bool endedWithLF = false;
    while (reader.Next(line, endedWithLF) && !IsHeader(line)) {
        if (KeyOfLine(line, key, equalsAt))
            keys.firstLine.emplace(LowerNoCase(key), reader.LineStart());
    }
    return keys;
}

std::string IniFile::GetValue(const std::string& section, const std::string& key, bool& found) {
    found = false;
    std::string cleanSection;
    std::string cleanKey;
    if (!CleanNames(section, key, cleanSection, cleanKey))
        return std::string();
    FileHandle file(m_FileName, O_RDONLY);
    FileStamp stamp;
    SectionPosition position;
    if (!file.ok() || !StampOf(file.get(), stamp) ||
        !GetStreamToSection(file.get(), cleanSection, position, &stamp))
        return std::string();
    const int fd = file.get();

    // Keys are found through the index, so that reading every key of a long section one after
    // another reads the section once, not once per key.
    if (!(stamp == m_KeysStamp)) {
        m_Keys.clear();
        m_KeysStamp = stamp;
    }
    const std::string wanted = LowerNoCase(cleanKey);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SectionKeys& keys = KeysOfSection(fd, cleanSection, position, attempt == 1);
        auto at = keys.firstLine.find(wanted);
        if (at == keys.firstLine.end())
            return std::string();
        // The line must still be that key's, else the index is made anew once.
        LineReader reader(fd, at->second);
        std::string line;
        std::string lineKey;
        size_t equalsAt = 0;
        bool endedWithLF = false;
        if (reader.Next(line, endedWithLF) && !IsHeader(line) && KeyOfLine(line, lineKey, equalsAt) &&
            equalToNoCase(lineKey, cleanKey)) {
            found = true;
            return trimWhite(line.substr(equalsAt + 1));
        }
    }
    return std::string();
}

std::string IniFile::GetValue(const std::string& section, const std::string& key) {
    bool found = false;
    return GetValue(section, key, found);
}

std::string IniFile::GetString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) {
    bool found = false;
    std::string value = GetValue(section, key, found);
    return found ? value : defaultValue;
}

int32_t IniFile::GetInt(const std::string& section, const std::string& key, int32_t defaultValue) {
    bool found = false;
    std::string value = GetValue(section, key, found);
    if (!found)
        return defaultValue;
    // As atoi reads it (blanks, a sign, digits up to the first other character), but a number
    // beyond an int gives the nearest limit, never its low bits.
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

uint32_t IniFile::GetUInt(const std::string& section, const std::string& key, uint32_t defaultValue) {
    bool found = false;
    std::string value = GetValue(section, key, found);
    if (!found)
        return defaultValue;
    return static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
}

bool IniFile::GetBool(const std::string& section, const std::string& key, bool defaultValue) {
    bool found = false;
    std::string value = trimWhite(GetValue(section, key, found));
    if (!found)
        return defaultValue;
    if (equalToNoCase(value, "true"))
        return true;
    if (equalToNoCase(value, "false"))
        return false;
    return defaultValue;
}

bool IniFile::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    std::string cleanSection;
    std::string cleanKey;
    if (!CleanNames(section, key, cleanSection, cleanKey))
        return false;
    // Options files take text from applications: nothing may add lines or sections of its own.
    if (HasLineBreak(cleanSection) || HasLineBreak(cleanKey) || HasLineBreak(value) ||
        cleanKey.find('=') != std::string::npos)
        return false;
    // A key that begins like a byte order mark would be read as the file's own mark when it is the
    // first line, and the rest of the line taken for something else.
    if (cleanKey.rfind(ByteOrderMark, 0) == 0)
        return false;
    std::string keyLine = cleanKey + "=" + value;
    if (IsComment(keyLine) || IsHeader(keyLine))
        return false;
    keyLine += '\n';
    if (StoreLine(cleanSection, cleanKey, std::move(keyLine)))
        return true;
    ++m_FailedStores;
    return false;
}

bool IniFile::StoreLine(const std::string& cleanSection, const std::string& cleanKey, std::string keyLine) {
    FileHandle file(m_FileName, O_RDWR | O_CREAT);
    if (!file.ok())
        return false;
    const int fd = file.get();

    SectionPosition position;
    if (!GetStreamToSection(fd, cleanSection, position)) {
        uint64_t size = 0;
        if (!FileSize(fd, size))
            return false;
        FileStamp before;
        const bool wasTrue = StampOf(fd, before) && before == m_SectionsStamp;
        const bool appended = ReplaceRegion(fd, size, size, "\n[" + cleanSection + "]\n" + keyLine);
        CountWrite(fd);
        if (!appended)
            return false;
        m_Sections.emplace_back(Lower(cleanSection), size + 1);
        m_FirstSection.emplace(m_Sections.back().first, m_Sections.size() - 1);
        if (!wasTrue || !StampOf(fd, m_SectionsStamp))
            m_SectionsStamp = FileStamp();
        return true;
    }

    // A new key goes behind the section's last non-empty line; a replaced one takes the empty lines
    // directly above it along.
    uint64_t insertAt = position.bodyOffset;
    uint64_t regionEnd = insertAt;
    LineReader reader(fd, position.bodyOffset);
    std::string line;
    std::string lineKey;
    size_t equalsAt = 0;
    bool endedWithLF = false;
    while (reader.Next(line, endedWithLF) && !IsHeader(line)) {
        if (KeyOfLine(line, lineKey, equalsAt) && equalToNoCase(lineKey, cleanKey)) {
            regionEnd = reader.Offset();
            break;
        }
        if (!line.empty() && endedWithLF)
            insertAt = regionEnd = reader.Offset();
    }
    // A header on the file's last line, without a line feed: the key line must not join it.
    if (!position.headerEndedWithLF)
        keyLine.insert(keyLine.begin(), '\n');
    return Replace(fd, insertAt, regionEnd, keyLine);
}

bool IniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
    return SetValue(section, key, value);
}

bool IniFile::SetInt(const std::string& section, const std::string& key, int32_t value) {
    return SetValue(section, key, std::to_string(value));
}

bool IniFile::SetBool(const std::string& section, const std::string& key, bool value) {
    return SetValue(section, key, value ? "true" : "false");
}

std::vector<std::string> IniFile::GetKeyList(const std::string& section) {
    std::vector<std::string> keys;
    FileHandle file(m_FileName, O_RDONLY);
    SectionPosition position;
    if (!file.ok() || !GetStreamToSection(file.get(), section, position))
        return keys;
    LineReader reader(file.get(), position.bodyOffset);
    std::string line;
    std::string key;
    size_t equalsAt = 0;
    bool endedWithLF = false;
    while (reader.Next(line, endedWithLF) && !IsHeader(line)) {
        if (KeyOfLine(line, key, equalsAt))
            keys.push_back(key);
    }
    return keys;
}

std::vector<std::string> IniFile::GetSectionNameList() {
    std::vector<std::string> names;
    FileHandle file(m_FileName, O_RDONLY);
    if (!file.ok())
        return names;
    LineReader reader(file.get(), ContentStart(file.get()));
    std::string line;
    std::string name;
    bool endedWithLF = false;
    while (reader.Next(line, endedWithLF)) {
        if (HeaderName(line, name))
            names.push_back(name);
    }
    return names;
}

bool IniFile::RemoveSection(const std::string& section) {
    FileHandle file(m_FileName, O_RDWR);
    if (!file.ok())
        return false;
    const int fd = file.get();
    LineReader reader(fd, ContentStart(fd));
    std::string line;
    std::string name;
    bool endedWithLF = false;
    bool inSection = false;
    uint64_t start = 0;
    while (reader.Next(line, endedWithLF)) {
        if (!HeaderName(line, name))
            continue;
        if (inSection)
            return Replace(fd, start, reader.LineStart(), std::string());
        if (equalToNoCase(name, section)) {
            inSection = true;
            start = reader.LineStart();
        }
    }
    uint64_t size = 0;
    if (!inSection || !FileSize(fd, size))
        return false;
    return Replace(fd, start, size, std::string());
}

bool IniFile::RemoveKey(const std::string& section, const std::string& key) {
    FileHandle file(m_FileName, O_RDWR);
    SectionPosition position;
    if (!file.ok() || !GetStreamToSection(file.get(), section, position))
        return false;
    LineReader reader(file.get(), position.bodyOffset);
    std::string line;
    std::string lineKey;
    size_t equalsAt = 0;
    bool endedWithLF = false;
    while (reader.Next(line, endedWithLF) && !IsHeader(line)) {
        if (KeyOfLine(line, lineKey, equalsAt) && equalToNoCase(lineKey, key))
            return Replace(file.get(), reader.LineStart(), reader.Offset(), std::string());
    }
    return false;
}

} // namespace QDR::IniFile
