#pragma once
// One LQ device object for a fuzz target's process, initialised in a folder of its own and without
// its scanner library, so that every library call answers -1; `Host` receives its callbacks.

#include "PluginMain.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

template <typename Host> struct PluginSetup {
    explicit PluginSetup(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / (std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        plugin = std::make_unique<PluginMain>(PluginMain::Version);
        plugin->UsePellixInterface(&host);
        plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + folder.string() +
                                 "</LocalDataDirectory><LocalProgramDirectory>" + folder.string() +
                                 "</LocalProgramDirectory></InitializePlugin>");
    }
    ~PluginSetup() {
        plugin->ShutdownPlugin();
        plugin.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    Host host;
    std::unique_ptr<PluginMain> plugin;
    std::filesystem::path folder;
};
