#pragma once
// Page assembly: a whole colour page reordered between line order (each scan line's three colour
// lines one after the other) and pixel order; JPEG pages are only checked.
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

class CMakePage : public CIPBase {
public:
    const char* getName() const override { return "MakePage"; }
    long setInfo(CImg& image, void* info) override;
    long setInfoFirst(CImg& image, void* info) override { return setInfo(image, info); }
    long setInfoMiddle(CImg& image, void* info) override { return setInfo(image, info); }
    long setInfoLast(CImg& image, void* info) override { return setInfo(image, info); }
    long IP(CImg& image) override { return MakePage(image); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    long MakePage(CImg& image);
    // 8- and 16-bit samples are moved whole; only the line length and order fields change.
    static long toPixelOrder(CImg& image);
    static long toLineOrder(CImg& image);
    static long toJpegOrder(CImg& image);

private:
    int m_target = 0;
};

} // namespace Mrl::Pixvo
