// The bundle's plug-in object.

#include "PluginMain.h"
#include "PluginWinApp.h"

PluginInterface* NewPluginObject() { return new PluginMain(PluginMain::ApiVersionBuild); }
