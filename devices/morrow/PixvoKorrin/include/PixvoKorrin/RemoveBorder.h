#pragma once
// The chain step that blanks everything outside a document's outline on a finished page with
// MrlIp's mask; the outline is the duplex outline detector's two edge lists of the side.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

#include "MrlIp/DetectWidth.h"

#include <vector>

namespace Mrl::Pixvo::MRT4 {

// The edge lists the record's pLeftEdge and pRightEdge point to: one point per line, top to bottom.
using EdgeList = std::vector<Mrl::tagPOINT>;

class CRemoveBorder : public Mrl::Pixvo::CIPBase {
public:
    const char* getName() const override { return "RemoveBorder"; }
    long IP(Mrl::Pixvo::CImg& image) override { return RemoveBorder(image); }
    long IPFirst(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    long setInfoFirst(Mrl::Pixvo::CImg&, void*) override { return RTN_NOT_SUPPORTED; }
    long setInfoMiddle(Mrl::Pixvo::CImg&, void*) override { return RTN_NOT_SUPPORTED; }
    long setInfoLast(Mrl::Pixvo::CImg&, void*) override { return RTN_NOT_SUPPORTED; }

    // 0 when the mask succeeded, 2 when it failed (the page stays as the mask left it).
    long RemoveBorder(Mrl::Pixvo::CImg& image);
    // The inward margin of the record first, then the mask; the mask's result.
    long Mask(Mrl::Pixvo::CImg& image, tagDETOUTLINEINFO& record);
    // Pulls v toward the middle of min..max so that the span loses d at each end.
    static long CalcMargin(long value, long maximum, long minimum, long margin);
    // How the lists' points reach the masked page: x times xNum / xDen, y times yNum / yDen. Unset,
    // the lines are doubled and the columns kept; the chain sets the resolution ratio between the
    // page the outline was found on and the page it masks (non-positive terms are ignored).
    void setScale(long xNum, long xDen, long yNum, long yDen);

    // The record and the lists the last mask was given (for tests).
    const tagDETOUTLINEINFO& maskRecord() const { return m_mask; }
    const EdgeList& leftEdge() const { return m_left; }
    const EdgeList& rightEdge() const { return m_right; }

private:
    tagREMOVEBORDERPARAM m_param{};
    long m_xNum = 1, m_xDen = 1, m_yNum = 2, m_yDen = 1;
    EdgeList m_left, m_right;
    tagDETOUTLINEINFO m_mask{};
};

} // namespace Mrl::Pixvo::MRT4
