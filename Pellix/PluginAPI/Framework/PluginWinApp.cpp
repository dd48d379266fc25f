#include "PluginWinApp.h"

PluginWinApp thePlugin;

void PluginWinApp::CreatePlugin() {
    if (m_Plugin == nullptr)
        m_Plugin = NewPluginObject();
}

void PluginWinApp::DeletePlugin() {
    PluginInterface* plugin = m_Plugin;
    m_Plugin = nullptr;
    delete plugin;
}

void CreatePellixScannerPlugin() { thePlugin.CreatePlugin(); }

PluginInterface* PellixScannerPlugin() {
    thePlugin.CreatePlugin();
    return thePlugin.GetPluginPtr();
}

void DeletePellixScannerPlugin() { thePlugin.DeletePlugin(); }
