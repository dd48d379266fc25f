// A stand-in transport library: what it loads through the shared loader.
#include "SimulatedUsbLoader.h"

#include <cstdint>

namespace {

struct Table {
    std::uint32_t version;
    int mark;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* Host_Load(const char* file, int searchPathLast) {
    return simusb::LoadSimulator(file, searchPathLast != 0 ? simusb::SearchPath::Last : simusb::SearchPath::Never);
}

// The mark of the table, or -1 when none was handed out.
extern "C" __attribute__((visibility("default"))) int Host_BackendMark(const char* file, const char* entry,
                                                                      std::uint32_t version) {
    const Table* table = simusb::SimulatedBackend<Table>(file, entry, version, simusb::SearchPath::Never);
    return table != nullptr ? table->mark : -1;
}
