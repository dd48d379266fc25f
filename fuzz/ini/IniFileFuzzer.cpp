// Feeds arbitrary bytes to the ini reader and writer as a file on disk, and checks that what each
// accepted write stored reads back, and that the lists name what the other operations find.

#include "IniFile/IniFile.h"

#include "FuzzFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string& FuzzPath() { return FuzzFilePath("ini-fuzz"); }

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ini invariant broken: %s\n", what);
        std::abort();
    }
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsWhite(text[first]))
        ++first;
    while (last > first && IsWhite(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// A section name the getters and setters take as it is.
bool Addressable(const std::string& section) {
    return Trim(section) == section && section.find_first_of("[]") == std::string::npos;
}

// Writes `key`=`value` and checks that it reads back, when the writer accepts it.
void SetAndReadBack(QDR::IniFile::IniFile& ini, const std::string& section, const std::string& key,
                    const std::string& value) {
    if (!ini.SetValue(section, key, value))
        return;
    bool found = false;
    std::string back = ini.GetValue(section, key, found);
    Check(found, "a written key is found");
    Check(back == Trim(value), "a written value reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    QDR::IniFile::IniFile ini(path);
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> sections = ini.GetSectionNameList();
    if (sections.size() > 8)
        sections.resize(8);
    sections.push_back("");
    for (const std::string& section : sections) {
        std::vector<std::string> keys = ini.GetKeyList(section);
        for (size_t i = 0; i < keys.size() && i < 8; ++i) {
            if (!Addressable(section))
                continue;
            bool found = false;
            ini.GetValue(section, keys[i], found);
            Check(found, "a listed key is found");
            ini.GetInt(section, keys[i], 0);
            ini.GetUInt(section, keys[i], 0);
            ini.GetBool(section, keys[i], false);
        }
    }

    // Names and values cut from the input itself, then fixed ones.
    const size_t third = text.size() / 3;
    const std::string pieces[] = {text.substr(0, third), text.substr(third, third), text.substr(2 * third)};
    SetAndReadBack(ini, pieces[0], pieces[1], pieces[2]);
    SetAndReadBack(ini, "Fuzz", pieces[0], "v");
    for (const std::string& section : sections) {
        if (Addressable(section))
            SetAndReadBack(ini, section, "FuzzKey", "value");
    }
    SetAndReadBack(ini, "Fuzz", "FuzzKey", "1");
    Check(ini.GetInt("fuzz", "fuzzkey", 0) == 1, "the fixed section is writable");
    Check(ini.RemoveKey("Fuzz", "FuzzKey"), "a written key can be removed");

    // After all these edits the object's index of keys still answers as a fresh reading does.
    QDR::IniFile::IniFile fresh(path);
    for (const std::string& section : sections) {
        if (!Addressable(section))
            continue;
        std::vector<std::string> keys = fresh.GetKeyList(section);
        keys.push_back("FuzzKey");
        for (size_t i = 0; i < keys.size() && i < 9; ++i) {
            bool foundHere = false;
            bool foundFresh = false;
            const std::string here = ini.GetValue(section, keys[i], foundHere);
            Check(here == QDR::IniFile::IniFile(path).GetValue(section, keys[i], foundFresh) && foundHere == foundFresh,
                  "the long-lived object reads what a new one reads");
        }
    }

    std::vector<std::string> listed = ini.GetSectionNameList();
    for (size_t i = 0; i < listed.size() && i < 4; ++i)
        Check(ini.RemoveSection(listed[i]), "a listed section can be removed");
    return 0;
}
