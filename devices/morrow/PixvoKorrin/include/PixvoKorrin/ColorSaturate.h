#pragma once
// The chain step that evens out the background of an 8-bit page with MrlIp's background colour
// detection and painting, on the whole page in one call.
#include "PixvoKorrin/IPBase.h"

#include "MrlIp/PageMeasures.h"

namespace Mrl::Pixvo::MRT4 {

class CColorSaturate : public Mrl::Pixvo::CIPBase {
public:
    const char* getName() const override { return "ColorSaturate"; }
    long IP(Mrl::Pixvo::CImg& image) override { return ColorSaturate(image, 4); }
    long IPFirst(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long setInfo(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long setInfoFirst(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }

    long ColorSaturate(Mrl::Pixvo::CImg& image, long operation);

    // The record of the last call (for tests).
    const tagCOLOR_SATURATION_INFO& record() const { return m_record; }

private:
    tagCOLOR_SATURATION_INFO m_record{};
};

} // namespace Mrl::Pixvo::MRT4
