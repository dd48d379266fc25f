// Reads arbitrary scenario files of the simulated MR-T4.

#include "MRT4Sim.h"

#include <cstdint>
#include <string>
#include <vector>

int MRT4SimReadScenario(const std::string& text, MRT4SimConfig* config, std::vector<MRT4SimFault>* faults,
                        std::vector<MRT4SimDocument>* documents, std::string* error);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MRT4SimConfig config{};
    std::vector<MRT4SimFault> faults;
    std::vector<MRT4SimDocument> documents;
    std::string error;
    MRT4SimReadScenario(std::string(reinterpret_cast<const char*>(data), size), &config, &faults, &documents, &error);
    return 0;
}
