// Feeds arbitrary bytes as the configuration file to the integer and string readers and to the SX
// engine's configuration, and checks what each reader hands back.

#include "SxConfigurationData.h"
#include "cmn.h"

#include "FuzzFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string& FuzzPath() {
    static const std::string& path = []() -> const std::string& {
        const std::string& file = FuzzFilePath("tolvan-conf-fuzz");
        setenv("PELLIX_SCRYONAPI_CONF", file.c_str(), 1);
        cmnDisableLog();
        return file;
    }();
    return path;
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "configuration reader broke a rule: %s\n", what);
        std::abort();
    }
}

void CheckString(const char* keyPath, const char* name, unsigned int capacity) {
    char value[512];
    memset(value, 'Z', sizeof value);
    unsigned int size = capacity;
    int found = cmnReadConfigurationString(keyPath, name, "default", value, &size);
    Check(size < capacity, "value fits its buffer");
    Check(strlen(value) == size, "size is the value's length");
    for (unsigned int i = 0; i < size; ++i)
        Check(static_cast<unsigned char>(value[i]) >= 32 && value[i] != 127,
              "no control character in a value");
    if (!found)
        Check(strncmp(value, "default", capacity - 1) == 0, "default when not found");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(FuzzPath().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    unsigned int number = 0;
    cmnReadConfigurationInt("Root\\Sub\\", "Item", 77, &number);
    cmnReadConfigurationInt("Software\\Tolvan\\ScryonApi\\SXEngine\\Firmware", "FeedAttemptCnt", 1, &number);
    CheckString("Root\\Sub", "Item", 256);
    CheckString("Root\\Sub", "Item", 5);
    CheckString("Root\\Sub", "Item", 1);
    // A key taken from the input itself, up to the first line break.
    std::string key(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    key = key.substr(0, key.find('\n'));
    size_t split = key.rfind('\\');
    if (split != std::string::npos) {
        std::string path = key.substr(0, split);
        std::string name = key.substr(
            split + 1, key.find('=') == std::string::npos ? std::string::npos : key.find('=') - split - 1);
        cmnReadConfigurationInt(path.c_str(), name.c_str(), 0, &number);
        CheckString(path.c_str(), name.c_str(), 300);
    }

    SXEngine::SxConfigurationData configuration;
    configuration.loadConfiguration();
    Check(configuration.getSnippetThreshold() >= 1 && configuration.getSnippetThreshold() <= 9,
          "snippet threshold");
    Check(configuration.getSnippetSpotNoiseMaxSize() >= 1 && configuration.getSnippetSpotNoiseMaxSize() <= 20,
          "spot size");
    Check(configuration.getFeedAttemptDly() >= 100 && configuration.getFeedAttemptDly() <= 5000,
          "feed delay");
    Check(strlen(configuration.getA2iAEnginePath()) <= 510, "text field");
    return 0;
}
