#pragma once
// One ini file on disk: named sections of key=value lines. The object keeps only the path and an
// index of where the section headers stand; every call opens the file, works and closes it again, and
// a change rewrites the file in place from the changed line on, so every other byte stays as it was.

#include <cstdint>
#include <string>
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
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);
    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    bool SetInt(const std::string& section, const std::string& key, int32_t value);
    bool SetBool(const std::string& section, const std::string& key, bool value);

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

    void PopulateSectionList(int fd);
    bool GetStreamToSection(int fd, const std::string& section, SectionPosition& position);
    // Replaces the bytes [start, end) in place and moves the index along.
    bool Replace(int fd, uint64_t start, uint64_t end, const std::string& text);

    std::string m_FileName;
    // (lower-cased name, offset of the header line); trusted only after the line there is re-read.
    std::vector<std::pair<std::string, uint64_t>> m_Sections;
};

} // namespace QDR::IniFile
