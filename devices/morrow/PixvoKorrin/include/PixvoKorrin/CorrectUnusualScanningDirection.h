#pragma once
// The chain step for a page that went through the scanner in an unusual direction: cut to its
// expected length and turned by half, or mirrored, with the page's detected geometry brought into
// line with the turned image. Whole pages only.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo::MRT4 {

class CCorrectUnusualScanningDirection : public CIPBase {
public:
    const char* getName() const override { return "CorrectUnusualScanningDirection"; }
    long setInfo(CImg& image, void* info) override;
    long setInfoFirst(CImg& image, void* info) override { return setInfo(image, info); }
    long IP(CImg& page) override { return CorrectUnusualScanningDirection(page); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    long CorrectUnusualScanningDirection(CImg& page);
    long CorrectUnusualScanningF180(CImg& page);
    long CorrectUnusualScanningB180(CImg&) { return RTN_NOT_SUPPORTED; }
    long CorrectUnusualScanningMirror(CImg& page);

private:
    tagCORRECTDIRECTIONINFO m_info{};
};

} // namespace Mrl::Pixvo::MRT4
