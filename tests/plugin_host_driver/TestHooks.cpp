// libPellix.so with two test hooks: the plug-in host as its driver, a UI provider the test brings,
// and the switch that the pass-through method "SuppressAllDlgs" sets.

#include "PellixDLL/TransportDriverFactory.h"
#include "UI/PellixWindowDisplay.h"
#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include <atomic>
#include <cstdio>

namespace {

class HookedDriver : public ScannerPlugIn_XptDriver {
public:
    ~HookedDriver() override;
    void SuppressAllDialogs(bool on) { m_bSuppressAllDialogs = on; }
};

std::atomic<HookedDriver*> g_Driver{nullptr};

HookedDriver::~HookedDriver() {
    HookedDriver* self = this;
    g_Driver.compare_exchange_strong(self, nullptr);
}

} // namespace

PellixAPIInterfaceBase* CreateTransportDriver() {
    auto* driver = new HookedDriver();
    g_Driver = driver;
    return driver;
}

extern "C" __attribute__((visibility("default"))) void PellixTest_SetUiProvider(QDR::UI::UiProvider* provider) {
    QDR::UI::SetUiProvider(provider);
}

extern "C" __attribute__((visibility("default"))) void PellixTest_SuppressAllDialogs(int on) {
    if (HookedDriver* driver = g_Driver.load())
        driver->SuppressAllDialogs(on != 0);
}

// The version text the loaded plug-in's description gave, into `text` (cut to `size`).
extern "C" __attribute__((visibility("default"))) void PellixTest_PluginVersionText(char* text, unsigned size) {
    if (text == nullptr || size == 0)
        return;
    text[0] = '\0';
    if (HookedDriver* driver = g_Driver.load())
        std::snprintf(text, size, "%s", driver->GetPluginVersionText().c_str());
}
