// A library for the loading tests: answers a fixed number and tells where its own file lies.
#include "Util/PathFinder.h"

#include <cstddef>
#include <cstring>
#include <string>

#define PX_EXPORT extern "C" __attribute__((visibility("default")))

PX_EXPORT int PxAnswer() { return PX_ANSWER; }

// Copies the module's own path, as CurrentModulePath sees it from inside, into `buffer`;
// answers the length of the whole path.
PX_EXPORT size_t PxModulePath(char* buffer, size_t size) {
    std::string path = QDR::PathFinder::CurrentModulePath().string();
    if (size > 0) {
        size_t n = path.size() < size - 1 ? path.size() : size - 1;
        std::memcpy(buffer, path.data(), n);
        buffer[n] = '\0';
    }
    return path.size();
}
