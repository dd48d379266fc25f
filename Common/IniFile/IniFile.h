#pragma once
// One ini file on disk: named sections of key=value lines. The object keeps only the path and an
// index of where the sections and their keys stand; every call opens the file, works and closes it
// again, and a change rewrites the file in place from the changed line on, so every other byte stays
// as it was. A path that names no regular file (a pipe, a device) is never opened for reading: it
// counts as a file that cannot be opened.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QDR::IniFile {

class IniFile {
public:
    explicit IniFile(const std::string& path);
    ~IniFile() = default;

    // Stores the path, creates the file empty when it does not exist, and indexes its sections.
    void SetFileName(const std::string& path);
    std::string GetFileName() const { return m_FileName; }

    // Section and key are trimmed; a section name holding "[" or "]" finds nothing.
    std::string GetValue(const std::string& section, const std::string& key, bool& found);
    std::string GetValue(const std::string& section, const std::string& key);
    std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue);
    int32_t GetInt(const std::string& section, const std::string& key, int32_t defaultValue);
    uint32_t GetUInt(const std::string& section, const std::string& key, uint32_t defaultValue);
    bool GetBool(const std::string& section, const std::string& key, bool defaultValue);

    // Writes "key=value", replacing the key's first line or adding one; adds the section when missing.
    // Refuses (false) anything that would not read back as that one key line: a line break in the
    // section, key or value, "=" in the key, "[" or "]" in the section, a comment- or header-shaped line.
    // An edit that lengthens the file is refused, the file untouched, when the disk has no room for it.
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);
    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    bool SetInt(const std::string& section, const std::string& key, int32_t value);
    bool SetBool(const std::string& section, const std::string& key, bool value);
    // Stores that passed the checks above and still failed: the file could not be opened, created
    // or changed.
    uint64_t FailedStores() const { return m_FailedStores; }

    // These take the names as given, untrimmed.
    std::vector<std::string> GetKeyList(const std::string& section);
    std::vector<std::string> GetSectionNameList();
    bool RemoveSection(const std::string& section);
    bool RemoveKey(const std::string& section, const std::string& key);

private:
    struct SectionPosition {
        uint64_t bodyOffset = 0;   // first byte after the header line
        bool headerEndedWithLF = true;
    };
    // What the key index of a section was made from: the file as it stood then.
    struct FileStamp {
        uint64_t device = 0, inode = 0, size = 0, writes = 0, dropped = 0;
        int64_t modified = 0, changed = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // Where the first line of each key of one section starts, by key in lower case.
    struct SectionKeys {
        bool made = false;
        uint64_t bodyOffset = 0;
        std::unordered_map<std::string, uint64_t> firstLine;
    };

    // The file as it stands now; false when it cannot be told.
    static bool StampOf(int fd, FileStamp& stamp);
    bool StoreLine(const std::string& cleanSection, const std::string& cleanKey, std::string keyLine);
    void PopulateSectionList(int fd);
    void IndexSectionNames();
    // `now`: the file's stamp when the caller has just taken it.
    bool GetStreamToSection(int fd, const std::string& section, SectionPosition& position,
                            const FileStamp* now = nullptr);
    // Replaces the bytes [start, end) in place and moves the index along.
    bool Replace(int fd, uint64_t start, uint64_t end, const std::string& text);
    // The section's key index, made anew when the file changed since it was made.
    const SectionKeys& KeysOfSection(int fd, const std::string& section, const SectionPosition& position,
                                     bool rebuild);

    std::string m_FileName;
    // (lower-cased name, offset of the header line); trusted only after the line there is re-read.
    std::vector<std::pair<std::string, uint64_t>> m_Sections;
    // Position in m_Sections of the first section of each name.
    std::unordered_map<std::string, size_t> m_FirstSection;
    // The file as it stood when m_Sections was last true; a file changed since is indexed anew.
    FileStamp m_SectionsStamp;
    // Key indexes by lower-cased section name, all made from the file as m_KeysStamp describes it;
    // each entry is still checked against the line it points to before it is used.
    std::unordered_map<std::string, SectionKeys> m_Keys;
    FileStamp m_KeysStamp;
    uint64_t m_FailedStores = 0;
};

} // namespace QDR::IniFile
