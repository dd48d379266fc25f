#pragma once
// A rectangle of the finished page copied into a new page of a given size.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo::MRT4 {

class CCutOut : public CIPBase {
public:
    const char* getName() const override { return "CutOut"; }
    long setInfo(CImg& page, void* info) override;
    long setInfoFirst(CImg& page, void* info) override { return setInfo(page, info); }
    long setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    long setInfoLast(CImg&, void*) override { return RTN_OK; }
    long IP(CImg& page) override { return CutOut(page); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    long CutOut(CImg& page);
    long CutOutCore(CImg& target, const CImg& source) const;

private:
    tagCUTOUTINFO m_info{};
};

} // namespace Mrl::Pixvo::MRT4
