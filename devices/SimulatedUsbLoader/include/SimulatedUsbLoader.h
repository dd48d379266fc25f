#pragma once
// A simulated scanner below a maker's USB transport. The simulator is never linked: it is loaded by
// name from beside the library that holds the transport (or found already loaded by the test that
// scripts it).

#include <dlfcn.h>

#include <cstdint>

namespace simusb {

// Whether a simulator not found beside the library is then looked up by name alone, on the
// loader's search path and in the working folder.
enum class SearchPath { Never, Last };

// The simulator `file`: the copy the process already holds, else the one in the folder of the
// library this code is linked into, else (with SearchPath::Last) by name alone. Null when none
// loads.
void* LoadSimulator(const char* file, SearchPath search);

// The backend table that the simulator `file` hands out through its function `entry`, when it is
// of `version`. The simulator stays loaded for the life of the process; null, with nothing left
// loaded by this call, when it does not load or has no such table.
template <class Table>
const Table* SimulatedBackend(const char* file, const char* entry, std::uint32_t version, SearchPath search) {
    void* handle = LoadSimulator(file, search);
    if (handle == nullptr)
        return nullptr;
    using Entry = const Table* (*)();
    auto function = reinterpret_cast<Entry>(dlsym(handle, entry));
    const Table* table = function != nullptr ? function() : nullptr;
    if (table == nullptr || table->version != version) {
        dlclose(handle);
        return nullptr;
    }
    return table;
}

} // namespace simusb
