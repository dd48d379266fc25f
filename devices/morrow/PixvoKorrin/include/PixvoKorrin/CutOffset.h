#pragma once
// The duplex offset cut: one side drops its first lines (as many as the sensor offset), the other
// keeps no more than the page length; lines are counted across the strips of a page.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo::MRT4 {

class CCutOffset : public Mrl::Pixvo::CIPBase {
public:
    const char* getName() const override { return "CutOffset"; }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    long IP(Mrl::Pixvo::CImg& image) override { return Cut(image); }
    long IPFirst(Mrl::Pixvo::CImg& image) override { return Cut(image); }
    long IPMiddle(Mrl::Pixvo::CImg& image) override { return Cut(image); }
    long IPLast(Mrl::Pixvo::CImg& image) override { return Cut(image); }

    long Cut(Mrl::Pixvo::CImg& image);

private:
    // Lines first to first + count - 1 replace the strip; 0, 2 or 3.
    static long keep(Mrl::Pixvo::CImg& image, long first, long count);

    tagCUTOFFSETINFO m_info{};
    long m_seen = 0;   // lines before this strip (top cut)
    long m_passed = 0; // lines passed on so far (bottom cut)
};

} // namespace Mrl::Pixvo::MRT4
