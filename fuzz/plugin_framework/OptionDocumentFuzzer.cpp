// Feeds arbitrary text to the option reader as an options document and looks options up in it;
// nothing may fail or read outside the text.

#include "PluginIniFileReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string lowered = toLowerByXML(text);
    if (lowered.size() != text.size())
        __builtin_trap();
    PluginIniFileReader reader;
    std::string root = "GenericOptions";
    reader.Read(text, root);
    reader.GetString("Imaging", "FrontColor", "x");
    reader.GetBool("OptionalDevices", "NeedImaging");
    reader.GetInt("Imaging", "Count", 3);
    return 0;
}
