#pragma once
// The real libPixvoMRT4.so loaded by file, with its two-sided chain functions looked up by their
// mangled names.
#include "PixvoKorrin/Records.h"

#include <dlfcn.h>

namespace corners {

struct LoadedChain {
    using Create = void* (*)();
    using Delete = void (*)(void*);
    using Filter = int (*)(void*, Mrl::Pixvo::CImg&, Mrl::Pixvo::CImg&, Mrl::Pixvo::CImg&,
                           Mrl::Pixvo::MRT4::tagFILTERDUPLEXINFO*);

    void* handle = nullptr;
    Create create = nullptr;
    Delete destroy = nullptr;
    Filter whole = nullptr, first = nullptr, middle = nullptr, last = nullptr;

    explicit LoadedChain(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        create = reinterpret_cast<Create>(dlsym(handle, "_ZN3Mrl5Pixvo4MRT411createPixvoEv"));
        destroy = reinterpret_cast<Delete>(dlsym(handle, "_ZN3Mrl5Pixvo4MRT411deletePixvoEPv"));
        auto f = [this](const char* name) { return reinterpret_cast<Filter>(dlsym(handle, name)); };
        whole = f("_ZN3Mrl5Pixvo4MRT412FilterDuplexEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE");
        first = f("_ZN3Mrl5Pixvo4MRT417FilterDuplexFirstEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE");
        middle = f("_ZN3Mrl5Pixvo4MRT418FilterDuplexMiddleEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE");
        last = f("_ZN3Mrl5Pixvo4MRT416FilterDuplexLastEPvRNS0_4CImgES4_S4_PNS1_19tagFILTERDUPLEXINFOE");
    }
    ~LoadedChain() {
        if (handle != nullptr)
            dlclose(handle);
    }
    LoadedChain(const LoadedChain&) = delete;
    LoadedChain& operator=(const LoadedChain&) = delete;
    bool ready() const { return create && destroy && whole && first && middle && last; }
};

} // namespace corners
