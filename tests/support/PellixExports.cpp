#include "PellixExports.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace pellix::test {

void ResolvePellixFunctions(void* library, PellixFunctions& functions, std::vector<std::string>& missing) {
#define PELLIX_RESOLVE_EXPORT(name)                                                                          \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, "Pellix_" #name));            \
    if (functions.name == nullptr)                                                                           \
        missing.push_back("Pellix_" #name);
    PELLIX_EXPORT_LIST(PELLIX_RESOLVE_EXPORT)
#undef PELLIX_RESOLVE_EXPORT
}

long DLLShutDownWhenIdle(const PellixFunctions& functions) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long result = functions.DLLShutDown();
    while (result != 0 && result != 16 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = functions.DLLShutDown();
    }
    return result;
}

long PellixState(const PellixFunctions& functions) {
    long state = -1;
    functions.GetState(&state);
    return state;
}

bool WaitForPellixState(const PellixFunctions& functions, long state, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (PellixState(functions) != state) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pellix::test
