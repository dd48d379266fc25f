#pragma once
// Scenario files of the simulated LQ scanner: boards, faults and documents as ini sections.

#include "LQScannerSim.h"

#include <string>
#include <vector>

namespace lqsim {

struct ScenarioFault {
    size_t board; // index into Scenario::boards
    LQScannerSimFault fault;
};

struct ScenarioDocument {
    size_t board;
    LQScannerSimDocument document;
};

struct Scenario {
    std::vector<LQScannerSimConfig> boards;
    std::vector<ScenarioFault> faults;
    std::vector<ScenarioDocument> documents;
};

// Reads a scenario text; false, with the line and reason in *error, on a text it cannot use.
bool ParseScenario(const std::string& text, Scenario* scenario, std::string* error);

} // namespace lqsim
