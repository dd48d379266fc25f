#pragma once
// The real libPixvoMRT4.so loaded by file, with its two-sided chain functions looked up by their
// mangled names.
#include "CornerPages.h"
#include "PixvoKorrin/Records.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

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

    struct Sides {
        Mrl::Pixvo::CImg front, back;
        int result = 0;
    };
    // The page in one call, or in strips of the given height.
    Sides run(void* chain, const Mrl::Pixvo::CImg& raw, Mrl::Pixvo::MRT4::tagFILTERDUPLEXINFO& record,
              long strip) const {
        Sides out;
        if (strip <= 0) {
            Mrl::Pixvo::CImg input = raw;
            out.result = whole(chain, out.front, out.back, input, &record);
            return out;
        }
        const long h = raw.getHeight();
        for (long y = 0; y < h && out.result == 0; y += strip) {
            const long n = std::min(strip, h - y);
            Mrl::Pixvo::CImg piece = lines(raw, y, n), f, b;
            const bool isFirst = y == 0, isLast = y + n >= h;
            out.result = isFirst  ? first(chain, f, b, piece, &record)
                         : isLast ? last(chain, f, b, piece, &record)
                                  : middle(chain, f, b, piece, &record);
            if (isLast) {
                out.front.attachImg(f);
                out.back.attachImg(b);
            }
        }
        return out;
    }
};

// Same size and bytes.
inline bool same(const Mrl::Pixvo::CImg& a, const Mrl::Pixvo::CImg& b) {
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.getImageSize() == b.getImageSize() &&
           std::memcmp(a.getImage(), b.getImage(), a.getImageSize()) == 0;
}

} // namespace corners
