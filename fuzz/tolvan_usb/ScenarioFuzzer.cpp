// Reads arbitrary text as a scenario; what it accepts is attached and removed again.

#include "ScryonXSim.h"
#include "SimScenario.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    scryonxsim::Scenario scenario;
    std::string error;
    if (scryonxsim::ParseScenario(text, scenario, error)) {
        scenario.transferLog.clear(); // no files from fuzz input
        for (auto& scanner : scenario.scanners) {
            for (auto& document : scanner.documents) {
                document.frontPng.clear();
                document.rearPng.clear();
            }
        }
        scryonxsim::ApplyScenario(scenario, error);
        ScryonXSim_Reset();
    } else if (error.empty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
