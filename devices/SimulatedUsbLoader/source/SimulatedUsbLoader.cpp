#include "SimulatedUsbLoader.h"

#include <string>

namespace simusb {

namespace {

// Its address names the library this code is linked into.
void* LoadLoadedOrBeside(const char* file) {
    if (void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        return handle;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LoadLoadedOrBeside), &info) != 0 && info.dli_fname != nullptr) {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + file;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                return handle;
        }
    }
    return nullptr;
}

} // namespace

void* LoadSimulator(const char* file, SearchPath search) {
    if (void* handle = LoadLoadedOrBeside(file))
        return handle;
    return search == SearchPath::Last ? dlopen(file, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

} // namespace simusb
