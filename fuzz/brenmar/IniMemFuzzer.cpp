// Loads arbitrary text into the in-memory ini, reads keys of its sections, writes one, renders the
// section and copies the object; checks that what was written reads back.

#include "IniMem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t line = text.find('\n');
    const std::string section = line == std::string::npos ? std::string("S") : text.substr(0, line > 32 ? 32 : line);
    brm::CIniMem ini;
    ini.LoadMem(text.c_str(), section.c_str(), "fuzz");
    char buffer[16];
    for (const char* key : {"a", "Enable", "FRONT_IMG Enable", ""}) {
        ini.GetString(key, "d", buffer, sizeof buffer);
        if (std::strlen(buffer) >= sizeof buffer)
            std::abort();
        ini.GetInt(key, 3);
    }
    if (ini.WriteString("FuzzKey", "fuzz") == 1) {
        ini.GetString("fuzzkey", "", buffer, sizeof buffer);
        if (std::strcmp(buffer, "fuzz") != 0) {
            std::fprintf(stderr, "a written key does not read back\n");
            std::abort();
        }
    }
    brm::BRM_CString rendered;
    ini.SaveString(rendered);
    brm::CIniMem copy;
    copy = ini;
    return 0;
}
