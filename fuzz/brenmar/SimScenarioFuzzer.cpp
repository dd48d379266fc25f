// Reads arbitrary text as a scenario of the simulated LQ scanner; an accepted scenario's faults and
// documents all name one of its boards, its texts fit their fields and its documents' values lie in
// their ranges.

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
    for (const lqsim::ScenarioDocument& d : scenario.documents) {
        const LQScannerSimDocument& doc = d.document;
        if (d.board >= scenario.boards.size() || std::memchr(doc.codeline, 0, sizeof doc.codeline) == nullptr ||
            std::memchr(doc.alternate, 0, sizeof doc.alternate) == nullptr || doc.length < 500 ||
            doc.length > 3000 || doc.height < 500 || doc.height > 1090 || doc.font < 0 || doc.font > 1 ||
            doc.fault < 0 || doc.fault > 2 || doc.noise < 0 || doc.noise > 2 || doc.size != sizeof doc ||
            (doc.signal != 0 && (doc.signal < 20 || doc.signal > 400)))
            std::abort();
    }
    for (const LQScannerSimConfig& c : scenario.boards)
        if (std::memchr(c.serial, 0, sizeof c.serial) == nullptr ||
            std::memchr(c.model, 0, sizeof c.model) == nullptr)
            std::abort();
    return 0;
}
