// The image quality library's ini file reader and writer on any file contents.

#include "Support/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string ScratchFile() {
    static const std::string path = "/tmp/IqaIniFuzzer." + std::to_string(getpid()) + ".ini";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ScratchFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const IniFile ini(path.c_str());
    // Section and key names taken from the input itself, so that matches happen.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = size ? data[0] % (size + 1) : 0;
    const std::string section = text.substr(0, std::min<size_t>(split, 16));
    const std::string key = text.substr(split, 12);
    bool found = false;
    ini.GetValue(section.c_str(), key.c_str(), found);
    ini.GetInt(section.c_str(), key.c_str(), -1);
    ini.GetBool(section.c_str(), key.c_str(), false);
    ini.GetString(nullptr, nullptr, nullptr);
    ini.GetString(section.c_str(), nullptr, nullptr);
    char buffer[8];
    IniFile::GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, sizeof buffer, path.c_str());
    IniFile::GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, 0, path.c_str());
    if (ini.SetValue(section.c_str(), key.c_str(), "value") && !key.empty() && key.find('=') == std::string::npos &&
        key.find('\n') == std::string::npos && section.find(']') == std::string::npos &&
        section.find('\n') == std::string::npos)
        ini.GetValue(section.c_str(), key.c_str(), found);
    std::remove(path.c_str());
    return 0;
}
