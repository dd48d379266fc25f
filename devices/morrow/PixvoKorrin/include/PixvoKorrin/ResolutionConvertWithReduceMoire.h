#pragma once
// The chain step that changes resolution through MrlIp's moiré reduction, page by page or strip by
// strip; the lines its vertical filter holds back are flushed after the last strip.
#include "MrlIp/ReduceMoire.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo::MRT4 {

class CResolutionConvertWithReduceMoire : public CIPBase {
public:
    CResolutionConvertWithReduceMoire() = default;
    ~CResolutionConvertWithReduceMoire() override;
    CResolutionConvertWithReduceMoire(const CResolutionConvertWithReduceMoire&) = delete;
    CResolutionConvertWithReduceMoire& operator=(const CResolutionConvertWithReduceMoire&) = delete;

    const char* getName() const override { return "ResolutionConvert"; }
    long setInfo(CImg& image, void* info) override;
    long setInfoFirst(CImg& image, void* info) override { return setInfo(image, info); }
    long IP(CImg& page) override;
    long IPFirst(CImg& strip) override;
    long IPMiddle(CImg& strip) override;
    long IPLast(CImg& strip) override;

    // Converts the image with the record's type already set.
    long ResolutionConvertWithReduceMoire(CImg& image);
    const tagREDUCEMOIREFILTERINFO& record() const { return m_info; }

private:
    void keepKind(const CImg& image);
    void release();

    tagREDUCEMOIREFILTERINFO m_info{};
    long m_lSpp = 0;
    long m_lBps = 0;
};

} // namespace Mrl::Pixvo::MRT4
