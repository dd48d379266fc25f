#pragma once
// The ini file shared by all components of the maker: "<home>/.Quandor/Common/QdrData.ini".
// Every operation opens the file anew and reports failure through its result and m_ErrorText.

#include <string>

class QdrData {
public:
    QdrData();

    // Removes [Version] with its keys.
    bool ClearVersion();
    // Writes key=value into [Version], then into [PreviousVersion].
    bool WriteVersionInfo(const std::string& key, const std::string& value);
    bool WriteInfo(const std::string& section, const std::string& key, const std::string& value);
    // The value, or empty text when the key is missing; false when the file does not exist (a read
    // never creates it).
    bool GetInfo(const std::string& section, const std::string& key, std::string& value);
    // Writes the key with an empty value; the key stays in the file.
    bool ClearValue(const std::string& section, const std::string& key);

    const std::string& GetFileName() const { return m_FilePath; }

    // The error text of the last operation; empty after a success.
    std::string m_ErrorText;

private:
    bool Fail(const std::string& text);
    bool FileExists() const;

    std::string m_FilePath;
};
