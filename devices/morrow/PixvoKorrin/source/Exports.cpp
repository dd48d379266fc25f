// The exported chain functions: thin doors onto the global chain or a created one.
#include "PixvoKorrin/PixvoMRT4.h"

#include "PixvoKorrin/Chain.h"

#include <new>

namespace Mrl::Pixvo::MRT4 {

namespace {

using Mrl::Pixvo::CImg;

// The library's own chain, built at load and destroyed at unload.
CSpecialFilter SpecialFilter;

CSpecialFilter& chainOf(void* handle) { return handle != nullptr ? *static_cast<CSpecialFilter*>(handle) : SpecialFilter; }

enum Form { Page, First, Middle, Last };

long setInfoAs(CSpecialFilter& chain, Form form, CImg& image, void* info) {
    switch (form) {
    case First: return chain.setInfoFirst(image, info);
    case Middle: return chain.setInfoMiddle(image, info);
    case Last: return chain.setInfoLast(image, info);
    default: return chain.setInfo(image, info);
    }
}

long ipAs(CSpecialFilter& chain, Form form, CImg& image) {
    switch (form) {
    case First: return chain.IPFirst(image);
    case Middle: return chain.IPMiddle(image);
    case Last: return chain.IPLast(image);
    default: return chain.IP(image);
    }
}

int simplex(CSpecialFilter& chain, Form form, CImg& output, CImg& input, tagFILTERSIMPLEXINFO* info) noexcept {
    try {
        if (info == nullptr)
            return RTN_PAR;
        long r = setInfoAs(chain, form, input, info);
        if (r == RTN_OK)
            r = ipAs(chain, form, input);
        if (r != RTN_OK)
            return int(r);
        output.attachImg(input);
        return RTN_OK;
    } catch (const std::bad_alloc&) {
        return RTN_MEMORY;
    } catch (...) {
        return RTN_PAR;
    }
}

int duplex(CSpecialFilter& chain, Form form, CImg& front, CImg& back, CImg& input, CImg* backInput,
           tagFILTERDUPLEXINFO* info) noexcept {
    try {
        if (info == nullptr)
            return RTN_PAR;
        CImg empty;
        chain.setBackImage(backInput != nullptr ? *backInput : empty);
        long r = setInfoAs(chain, form, input, info);
        if (r == RTN_OK)
            r = ipAs(chain, form, input);
        if (r != RTN_OK)
            return int(r);
        front.attachImg(input);
        chain.getBackImage(back);
        return RTN_OK;
    } catch (const std::bad_alloc&) {
        return RTN_MEMORY;
    } catch (...) {
        return RTN_PAR;
    }
}

} // namespace

void* createPixvo() {
    try {
        return new (std::nothrow) CSpecialFilter;
    } catch (...) {
        return nullptr;
    }
}

void deletePixvo(void* handle) {
    try {
        delete static_cast<CSpecialFilter*>(handle);
    } catch (...) {
    }
}

void setOffset(long offset) { SpecialFilter.setCutOffset(offset); }

long getOffset(long resolution) {
    const __int128 lines = static_cast<__int128>(resolution) * SpecialFilter.cutOffset() / 25400;
    return static_cast<long>(lines);
}

long getDummyPixelCount(long resolution) {
    const tagDUMMYPIXELS dummy = SpecialFilter.getDummyPixels(resolution);
    return dummy.lLeft + dummy.lCenter + dummy.lRight;
}

int setOcrPath(const char* path) {
    try {
        return int(SpecialFilter.setOcrPath(path));
    } catch (...) {
        return -1;
    }
}

int FilterSimplex(CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(SpecialFilter, Page, o, i, info); }
int FilterSimplexFirst(CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(SpecialFilter, First, o, i, info); }
int FilterSimplexMiddle(CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(SpecialFilter, Middle, o, i, info); }
int FilterSimplexLast(CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(SpecialFilter, Last, o, i, info); }
int FilterSimplex(void* h, CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(chainOf(h), Page, o, i, info); }
int FilterSimplexFirst(void* h, CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(chainOf(h), First, o, i, info); }
int FilterSimplexMiddle(void* h, CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(chainOf(h), Middle, o, i, info); }
int FilterSimplexLast(void* h, CImg& o, CImg& i, tagFILTERSIMPLEXINFO* info) { return simplex(chainOf(h), Last, o, i, info); }

int FilterDuplex(CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, Page, f, b, i, nullptr, info); }
int FilterDuplexFirst(CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, First, f, b, i, nullptr, info); }
int FilterDuplexMiddle(CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, Middle, f, b, i, nullptr, info); }
int FilterDuplexLast(CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, Last, f, b, i, nullptr, info); }
int FilterDuplex(void* h, CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(chainOf(h), Page, f, b, i, nullptr, info); }
int FilterDuplexFirst(void* h, CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(chainOf(h), First, f, b, i, nullptr, info); }
int FilterDuplexMiddle(void* h, CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(chainOf(h), Middle, f, b, i, nullptr, info); }
int FilterDuplexLast(void* h, CImg& f, CImg& b, CImg& i, tagFILTERDUPLEXINFO* info) { return duplex(chainOf(h), Last, f, b, i, nullptr, info); }
int FilterDuplex(CImg& f, CImg& b, CImg& fi, CImg& bi, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, Page, f, b, fi, &bi, info); }
int FilterDuplexFirst(CImg& f, CImg& b, CImg& fi, CImg& bi, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, First, f, b, fi, &bi, info); }
int FilterDuplexMiddle(CImg& f, CImg& b, CImg& fi, CImg& bi, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, Middle, f, b, fi, &bi, info); }
int FilterDuplexLast(CImg& f, CImg& b, CImg& fi, CImg& bi, tagFILTERDUPLEXINFO* info) { return duplex(SpecialFilter, Last, f, b, fi, &bi, info); }

int NormalFilterSimplex(CImg& output, CImg& input, tagFILTERSIMPLEXINFO* info, bool front) {
    try {
        const long r = SpecialFilter.NormalFilterSimplex(input, info, front);
        if (r == RTN_OK)
            output.attachImg(input);
        return int(r);
    } catch (...) {
        return RTN_PAR;
    }
}

int NormalFilterFolio(CImg& output, CImg& input, tagFILTERDUPLEXINFO* info) {
    try {
        const long r = SpecialFilter.NormalFilterFolio(input, info);
        if (r == RTN_OK)
            output.attachImg(input);
        return int(r);
    } catch (...) {
        return RTN_PAR;
    }
}

} // namespace Mrl::Pixvo::MRT4

namespace Mrl::Pixvo::MRT4 {

namespace {

template <typename Call>
int guarded(Call call) noexcept {
    try {
        return int(call());
    } catch (const std::bad_alloc&) {
        return RTN_MEMORY;
    } catch (...) {
        return RTN_PAR;
    }
}

} // namespace

int DropOutColor(CImg& image, tagDROPOUTCOLORINFO* info) {
    return guarded([&] { return SpecialFilter.DropOutColor(image, info); });
}

int EmphasisColor(CImg& image, tagEMPHASISCOLORINFO* info) {
    return guarded([&] { return SpecialFilter.EmphasisColor(image, info); });
}

int EraseBackPage(CImg& image, tagERASEBACKPAGEINFO* info) {
    return guarded([&] { return SpecialFilter.EraseBackPage(image, info); });
}

int ColorToGray(CImg& image) {
    return guarded([&] { return SpecialFilter.ColorToGray(image); });
}

int GRC(CImg& image, tagGRCINFO* info, ColorMode mode, bool errorDiffusion) {
    return guarded([&] { return SpecialFilter.GRC(image, info, mode, errorDiffusion, false); });
}

// The driver's level becomes the step's filter record as the chain makes it for its pages; a level
// without a filter leaves the image as it is.
int EmphasisEdge(CImg& image, tagEMPHASISEDGEINFO* info) {
    return guarded([&] { return SpecialFilter.EmphasisEdge(image, info); });
}

int GrayToBinary(CImg& image, tagGRAYTOBINARYINFO* info) {
    return guarded([&] { return SpecialFilter.GrayToBinary(image, info); });
}

int Inverse(CImg& image) {
    return guarded([&] { return SpecialFilter.Inverse(image); });
}

int TextImageDirection(CImg& image, tagTEXTIMAGEDIRECTIONINFO* info) {
    return guarded([&] { return SpecialFilter.TextImageDirection(image, info); });
}

int Rotate90x(CImg& image, tagROTATE90XINFO* info) {
    return guarded([&] { return SpecialFilter.Rotate90x(image, info); });
}

int IsBlankPage(CImg& image, tagBLANKPAGEINFO* info) {
    return guarded([&] { return SpecialFilter.IsBlankPage(image, info); });
}

int PutImageOnSide(CImg& output, CImg& left, CImg& right) {
    return guarded([&] { return SpecialFilter.PutImageOnSide(output, left, right); });
}

int AdjustLightFirst(tagADJUSTINFO* info, long count) {
    return guarded([&] { return SpecialFilter.AdjustLightFirst(info, count); });
}

int AdjustLightNext(CImg& scan, tagADJUSTINFO* info) {
    return guarded([&] { return SpecialFilter.AdjustLightNext(scan, info); });
}

int AdjustLightLast(CImg& front, CImg& back, CImg& scan, tagADJUSTINFO* info) {
    return guarded([&] { return SpecialFilter.AdjustLightLast(front, back, scan, info); });
}

int AdjustLightFix(CImg& white, CImg& black, tagADJUSTINFO* info, Mrl::Pixvo::tagSIDE side, const void* data,
                   unsigned long size) {
    return guarded([&] { return SpecialFilter.makeShadingData(white, black, info, side, data, size); });
}

int AdjustLightFix(void* handle, CImg& white, CImg& black, tagADJUSTINFO* info, Mrl::Pixvo::tagSIDE side,
                   const void* data, unsigned long size) {
    return guarded([&] { return chainOf(handle).makeShadingData(white, black, info, side, data, size); });
}

} // namespace Mrl::Pixvo::MRT4
