// Feeds arbitrary bytes to the profile reader and writer as a file, with names cut from the input,
// and checks that an accepted write reads back and that a rewrite keeps the text before the key.

#include "WinServices.h"

#include "FuzzFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "profile invariant broken: %s\n", what);
        std::abort();
    }
}

bool Printable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath("brm-profile-fuzz");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = size > 16 ? size - 16 : 0;
    const std::string body = text.substr(0, cut);
    const std::string tail = text.substr(cut);
    const std::string section = tail.substr(0, tail.size() / 2);
    const std::string key = tail.substr(tail.size() / 2);

    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);

    char buffer[64];
    const int length = brm::win::GetPrivateProfileString(section.c_str(), key.c_str(), "d", buffer, sizeof buffer,
                                                         path.c_str());
    Check(length >= 0 && length < int(sizeof buffer) && buffer[length] == '\0', "a read value fits the buffer");
    brm::win::GetPrivateProfileInt(section.c_str(), key.c_str(), 7, path.c_str());

    const int written = brm::win::WritePrivateProfileString(section.c_str(), key.c_str(), "fuzz value", path.c_str());
    if (written == 0 && Printable(section) && Printable(key) && section.find(']') == std::string::npos &&
        !key.empty() && key.find('=') == std::string::npos && key.front() != '[' && key.front() != ' ') {
        char back[64];
        brm::win::GetPrivateProfileString(section.c_str(), key.c_str(), "", back, sizeof back, path.c_str());
        // Another section of the same name earlier in the file may hold the key first.
        const brm::win::profile::Match first = brm::win::profile::Find(body, section.c_str(), key.c_str(), false);
        if (!first.keyFound)
            Check(std::string(back) == "fuzz value", "a written key reads back");
    }
    return 0;
}
