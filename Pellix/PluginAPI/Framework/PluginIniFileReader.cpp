#include "PluginIniFileReader.h"

#include "IniFile/IniFile.h"
#include "Util/XmlFileInfo.h"
#include "Util/stdString.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Lower-cases every tag ("<" to the next ">") in text[0, end).
void LowerTags(std::string& text, size_t end) {
    size_t pos = 0;
    while (pos < end) {
        size_t open = text.find('<', pos);
        if (open == std::string::npos || open >= end)
            return;
        size_t close = text.find('>', open);
        if (close == std::string::npos)
            close = end;
        for (size_t i = open; i < close && i < end; ++i)
            text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        pos = close + 1;
    }
}

// A "/" would make a name further steps of the path, a "[" or "]" an index.
bool NameIsOneStep(const std::string& name) { return name.find_first_of("/[]") == std::string::npos; }

std::string ElementName(std::string name) {
    QDR::Util::stdString::replace(name, " ", "__");
    return name;
}

} // namespace

std::string toLowerByXML(std::string& xml) {
    std::string text = xml;
    size_t end = text.size();
    if (!text.empty() && text[0] == '<') {
        size_t close = text.find('>');
        if (close != std::string::npos) {
            const std::string endTag = "</" + text.substr(1, close - 1) + ">";
            // Up to the root's last end tag, so that a section named like the root stops nothing.
            size_t found = text.rfind(endTag);
            if (found != std::string::npos && found > close)
                end = found + endTag.size();
        }
    }
    LowerTags(text, end);
    return text;
}

void PluginIniFileReader::Read(const char* iniFileName) {
    m_IniFileName = iniFileName ? iniFileName : "";
    std::string xml = ConvertIniFileToXmlString(m_IniFileName, "IniOptions");
    m_XmlText = toLowerByXML(xml);
}

void PluginIniFileReader::Read(std::string& xml, std::string& rootName) {
    m_IniFileName.clear();
    m_RootName = rootName;
    m_XmlText = toLowerByXML(xml);
}

std::string PluginIniFileReader::ConvertIniFileToXmlString(std::string iniFileName, const char* rootName) {
    XmlFileInfo document;
    std::string rootPath;
    const std::string root = rootName ? rootName : "";
    if (!document.AddContainer("/" + root, rootPath))
        return std::string();
    if (!iniFileName.empty()) {
        QDR::IniFile::IniFile ini(iniFileName);
        for (const std::string& section : ini.GetSectionNameList()) {
            // Values are read by section name, which the ini file trims: a section named with
            // blanks at an end would be given another section's values, or none. A name that is
            // not one step of a path would land elsewhere in the tree, or hide a later section.
            if (section.empty() || section.front() == ' ' || section.back() == ' ' || !NameIsOneStep(section))
                continue;
            std::string sectionPath;
            if (!document.AddContainer(rootPath + "/" + ElementName(section), sectionPath))
                continue;
            for (const std::string& key : ini.GetKeyList(section)) {
                if (key.find("//") != std::string::npos || !NameIsOneStep(key))
                    continue;
                std::string value = ini.GetString(section, key, "");
                // A name the XML tree cannot take is refused there and simply left out.
                document.AddValueTranslated(sectionPath, ElementName(key), value, true);
            }
        }
    }
    std::string text;
    document.Write(text);
    return text;
}

std::string PluginIniFileReader::GetValue(std::string path, bool) {
    XmlFileInfo document;
    document.Read(m_XmlText);
    return document.GetValue(Lower(path), true);
}

std::string PluginIniFileReader::Lookup(const std::string& section, const std::string& key,
                                        const std::string& defaultValue) {
    const std::string lowerSection = Lower(section);
    const std::string lowerKey = Lower(key);
    if (m_IniFileName.empty()) {
        std::string value = GetValue("/" + m_RootName + "/" + lowerSection + "/" + lowerKey);
        return value.empty() ? defaultValue : value;
    }
    QDR::IniFile::IniFile ini(m_IniFileName);
    bool found = false;
    std::string value = ini.GetValue(lowerSection, lowerKey, found);
    return found ? value : defaultValue;
}

std::string PluginIniFileReader::GetString(const char* section, const char* key, const char* defaultValue) {
    if (section == nullptr || key == nullptr)
        return std::string();
    return Lookup(section, key, defaultValue ? defaultValue : "");
}

bool PluginIniFileReader::GetBool(std::string section, std::string key, bool defaultValue) {
    std::string value = Lookup(section, key, "");
    if (value.empty())
        return defaultValue;
    return QDR::Util::stdString::equalToNoCase(value, "true");
}

int PluginIniFileReader::GetInt(std::string section, std::string key, int defaultValue) {
    std::string value = Lookup(section, key, "");
    if (value.empty())
        return defaultValue;
    // As atoi reads it (blanks, a sign, digits up to the first other character), but a number
    // beyond an int's range gives the nearest limit instead of a wrapped value.
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}
