#pragma once
// One LQ device object for a fuzz target's process, initialised in a folder of its own, with the
// scanner library at `driver` in its drivers folder or, without one, with none, so that every
// library call answers -1; `Host` receives its callbacks.

#include "PluginMain.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

template <typename Host> struct PluginSetup {
    explicit PluginSetup(const char* name, const char* driver = nullptr) {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / (std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        if (driver != nullptr) {
            std::filesystem::create_directories(folder / "drivers");
            std::filesystem::copy_file(driver, folder / "drivers/libBRMAPI.so",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        plugin = std::make_unique<PluginMain>(PluginMain::Version);
        plugin->UsePellixInterface(&host);
        plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + folder.string() +
                                 "</LocalDataDirectory><LocalProgramDirectory>" + folder.string() +
                                 "</LocalProgramDirectory></InitializePlugin>");
        if (driver != nullptr)
            plugin->InitializeDevices();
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
