#pragma once
// The document cut out of a whole page and turned upright by its four corners and slant, on a
// background of a fixed colour or of the platen.
#include "MrlIp/RotateImage.h"
#include "MrlIp/Binalize.h"
#include "MrlIp/PageMeasures.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo::MRT4 {

class CSkewCorrection : public CIPBase {
public:
    const char* getName() const override { return "SkewCorrection"; }
    long setInfo(CImg& image, void* info) override;
    long setInfoFirst(CImg& image, void* info) override { return setInfo(image, info); }
    long setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    long setInfoLast(CImg&, void*) override { return RTN_OK; }
    long IP(CImg& image) override { return SkewCorrection(image); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    long SkewCorrection(CImg& image);
    // Paints the image outside (0, 0, cx, cy), or outside its right-aligned counterpart.
    long SetBackgroundColor(const tagROTATEINFO& record, CImg& image, long cx, long cy) const;
    long RotateMain(CImg& image, CImg& out, tagROTATEINFO& record);
    void SetRectAndSlant(tagROTATEINFO& record) const;
    void SetSkewCorrectionByContentsInfo(tagBINFUNCINFO& parameters) const;
    static long GetPaperSize(tagROTATEINFO& record, long& cx, long& cy);

    // The record as the step keeps it: after a run the corners in the output and the applied sine
    // and cosine × 1024.
    const tagSKEWCORRECTPARAM& info() const { return m_info; }
    // The binarisation level the text-slant measurement gets.
    unsigned level() const;

private:
    tagSKEWCORRECTPARAM m_info{};
};

} // namespace Mrl::Pixvo::MRT4
