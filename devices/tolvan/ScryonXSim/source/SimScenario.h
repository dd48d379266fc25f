#pragma once
// The scenario reader, apart from the bus so that it can be tried on any text.

#include "ScryonXSim.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scryonxsim {

struct ScenarioDocument {
    ScryonXSimDocument document{};
    std::string micr;
    std::string frontPng, rearPng;
    uint32_t count = 1;
};

struct ScenarioScanner {
    ScryonXSimConfig config{};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> e2prom, flash;
    std::vector<ScenarioDocument> documents;
};

struct Scenario {
    std::vector<ScenarioScanner> scanners;
    std::string transferLog;
    size_t documentCount = 0;
    std::string folder; // relative page paths start here (empty: the current folder)
};

// False with a reason when the text is not a scenario; nothing is attached.
bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error);
// Reads the pages, then attaches the scanners with their memories and documents; 0 with a reason on
// failure (nothing attached when a page cannot be read).
int ApplyScenario(const Scenario& scenario, std::string& error);

} // namespace scryonxsim
