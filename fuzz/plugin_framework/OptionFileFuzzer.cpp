// Feeds arbitrary bytes to the option reader as a plug-in's own ini file: the file is converted to
// the XML shape and looked up both ways; nothing may fail or read outside what the file holds.

#include "PluginIniFileReader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The file every input is written to, removed when the fuzzer ends.
struct InputFile {
    InputFile() {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/PluginOptionFileFuzzer-" + std::to_string(getpid()) +
               ".ini";
    }
    ~InputFile() { unlink(path.c_str()); }
    std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const InputFile input;
    const std::string& path = input.path;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    PluginIniFileReader reader;
    reader.Read(path.c_str());
    reader.GetString("Imaging", "Front Color", "x");
    reader.GetBool("Other", "Enable");
    reader.GetInt("Other", "Count", 3);
    reader.GetValue("/IniOptions/imaging/front__color");
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string root = "IniOptions";
    reader.Read(text, root);
    reader.GetValue("/IniOptions/imaging/front__color");
    return 0;
}
