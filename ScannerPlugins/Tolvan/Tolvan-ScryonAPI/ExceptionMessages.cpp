// Reading and splitting the texts of the exception message file.

#include "ExceptionMessages.h"

#include "IniFile/IniFile.h"

namespace TolvanPlugin {

std::string GetExceptionMessage(const std::string& file, const std::string& section, const std::string& key) {
    QDR::IniFile::IniFile messages(file);
    const std::string text = messages.GetString(section, key, key);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

ExceptionText SplitExceptionMessage(const std::string& message, const std::string& name) {
    const size_t stop = message.find('.');
    if (stop == std::string::npos)
        return {name, std::string()};
    return {message.substr(0, stop), message.substr(stop + 1)};
}

ExceptionText SplitExceptionMessageKeepingStop(const std::string& message) {
    const size_t stop = message.find('.');
    if (stop == std::string::npos)
        return {};
    return {message.substr(0, stop + 1), message.substr(stop + 1)};
}

} // namespace TolvanPlugin
