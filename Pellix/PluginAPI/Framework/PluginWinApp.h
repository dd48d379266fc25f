#pragma once
// Holder of the bundle's one plug-in object, and the bundle's exports that create, hand out and
// delete it.

#include "PluginInterface.h"

// Supplied by each bundle: makes the bundle's plug-in object (its main class). A bundle built on
// the framework defines exactly one.
PluginInterface* NewPluginObject();

class PluginWinApp {
public:
    constexpr PluginWinApp() = default;
    // Nothing to do at unloading: the entry table deletes a plug-in object still there.
    ~PluginWinApp() = default;
    PluginWinApp(const PluginWinApp&) = delete;
    PluginWinApp& operator=(const PluginWinApp&) = delete;

    void CreatePlugin();
    void DeletePlugin();
    PluginInterface* GetPluginPtr() const { return m_Plugin; }

private:
    PluginInterface* m_Plugin = nullptr;
};

#define PELLIX_BUNDLE_EXPORT __attribute__((visibility("default")))

extern "C" {
PELLIX_BUNDLE_EXPORT extern PluginWinApp thePlugin;
PELLIX_BUNDLE_EXPORT void CreatePellixScannerPlugin();
PELLIX_BUNDLE_EXPORT PluginInterface* PellixScannerPlugin();
PELLIX_BUNDLE_EXPORT void DeletePellixScannerPlugin();
}
