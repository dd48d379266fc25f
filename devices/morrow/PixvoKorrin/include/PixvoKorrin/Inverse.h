#pragma once
// Inversion: every sample of a one-sample page (bilevel or grey) complemented.
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

class CInverse : public CIPBase {
public:
    const char* getName() const override { return "Inverse"; }
    long setInfo(CImg&, void*) override { return RTN_OK; }
    long setInfoFirst(CImg&, void*) override { return RTN_OK; }
    long IP(CImg& image) override { return Inverse(image); }
    long IPFirst(CImg& image) override { return Inverse(image); }
    long IPMiddle(CImg& image) override { return Inverse(image); }
    long IPLast(CImg& image) override { return Inverse(image); }

    static long Inverse(CImg& image);
    // target = the bitwise complement of length source bytes.
    static void Reverse(unsigned char* target, const unsigned char* source, long length);
};

} // namespace Mrl::Pixvo
