// Feeds arbitrary option documents to the LQ plug-in's EnableOptions: the bytes up to the first
// NUL are the generic options, the rest the unique options. The plug-in runs without its scanner
// library, so every library call answers -1 and goes through the error mapping as well.

#include "PluginMain.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

struct Setup {
    Setup() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("pellix-lq-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        plugin = std::make_unique<PluginMain>(PluginMain::Version);
        plugin->UsePellixInterface(&host);
        plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + folder.string() +
                                 "</LocalDataDirectory><LocalProgramDirectory>" + folder.string() +
                                 "</LocalProgramDirectory></InitializePlugin>");
    }
    ~Setup() {
        plugin->ShutdownPlugin();
        plugin.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    PellixInterface host;
    std::unique_ptr<PluginMain> plugin;
    std::filesystem::path folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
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
