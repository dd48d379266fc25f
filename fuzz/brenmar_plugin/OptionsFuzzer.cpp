// Feeds arbitrary option documents to the LQ plug-in's EnableOptions: the bytes up to the first
// NUL are the generic options, the rest the unique options. The plug-in runs without its scanner
// library, so every library call answers -1 and goes through the error mapping as well.

#include "PluginSetup.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PluginSetup<PellixInterface> setup("pellix-lq-fuzz");
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string generic = input.substr(0, split);
    const std::string unique = split == std::string::npos ? "" : input.substr(split + 1);
    setup.plugin->PrepareToChangeOptions("LQ");
    setup.plugin->EnableOptions("LQ", generic, unique);
    // Let the next input report its own failures.
    setup.plugin->ExceptionProcessed("LQ");
    return 0;
}
