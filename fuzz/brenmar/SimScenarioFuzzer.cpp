// Reads arbitrary text as a scenario of the simulated LQ scanner; an accepted scenario's faults
// all name one of its boards and its texts fit their fields.

#include "SimScenario.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lqsim::Scenario scenario;
    std::string error;
    if (!lqsim::ParseScenario(std::string(reinterpret_cast<const char*>(data), size), &scenario, &error))
        return 0;
    for (const lqsim::ScenarioFault& f : scenario.faults)
        if (f.board >= scenario.boards.size())
            std::abort();
    for (const LQScannerSimConfig& c : scenario.boards)
        if (std::memchr(c.serial, 0, sizeof c.serial) == nullptr ||
            std::memchr(c.model, 0, sizeof c.model) == nullptr)
            std::abort();
    return 0;
}
