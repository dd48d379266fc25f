#pragma once
// The chain step that asks MrlIp for the resolution a page's content really has; the page itself
// is not changed.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

#include "MrlIp/PageMeasures.h"

namespace Mrl::Pixvo {

class CDetectRes : public CIPBase {
public:
    const char* getName() const override { return "DetectRes"; }
    long IP(CImg& image) override { return DetectRes(image); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }
    long setInfo(CImg& image, void* info) override;

    long DetectRes(CImg& image);

    // The record of the last detection (for tests).
    const tagDETECT_RESOLUTION_INFO& record() const { return m_record; }

private:
    MRT4::tagDETECTRESINFO m_info{};
    tagDETECT_RESOLUTION_INFO m_record{};
};

} // namespace Mrl::Pixvo
