#pragma once
// A plug-in's options, looked up by section and key without regard to letter case. In XML mode
// it keeps an options document of the core's (root / section / key, tags lower-cased); in file
// mode it answers from an ini file of the plug-in's own and keeps the file's content as XML under
// the root "IniOptions".

#include <string>

// The text with every tag lower-cased, up to the root element's last end tag; element values and
// anything after the root stay as they are.
std::string toLowerByXML(std::string& xml);

class PluginIniFileReader {
public:
    PluginIniFileReader() = default;
    virtual ~PluginIniFileReader() = default;

    void Read(const char* iniFileName);
    void Read(std::string& xml, std::string& rootName);
    std::string ConvertIniFileToXmlString(std::string iniFileName, const char* rootName);

    std::string GetString(const char* section, const char* key, const char* defaultValue);
    std::string GetString(const char* section, const char* key) { return GetString(section, key, ""); }
    bool GetBool(std::string section, std::string key, bool defaultValue);
    bool GetBool(std::string section, std::string key) { return GetBool(section, key, false); }
    int GetInt(std::string section, std::string key, int defaultValue);
    int GetInt(std::string section, std::string key) { return GetInt(section, key, 0); }
    std::string GetValue(std::string path, bool decode = true);

private:
    // The value of section/key, or `defaultValue` when it is missing (XML mode: also when empty).
    std::string Lookup(const std::string& section, const std::string& key, const std::string& defaultValue);

    std::string m_IniFileName;
    std::string m_RootName;
    std::string m_XmlText;
};
