// libPellix.so with test hooks: the plug-in host as its driver, a UI provider the test brings, the
// switch that the pass-through method "SuppressAllDlgs" sets, and a gate that a request to continue
// an item passes before the driver looks for the item.

#include "PellixDLL/TransportDriverFactory.h"
#include "UI/PellixWindowDisplay.h"
#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<void (*)()> g_ContinueGate{nullptr};

class HookedDriver : public ScannerPlugIn_XptDriver {
public:
    ~HookedDriver() override;
    void SuppressAllDialogs(bool on) { m_bSuppressAllDialogs = on; }

protected:
    void OnContinueItemRequested() override {
        if (void (*gate)() = g_ContinueGate.load())
            gate();
    }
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

// Run on the calling thread by every request to continue an item, before the item is looked for;
// null for none.
extern "C" __attribute__((visibility("default"))) void PellixTest_SetContinueGate(void (*gate)()) {
    g_ContinueGate = gate;
}
