#pragma once
// The duplex collection step: a raw image whose rows hold the front's samples and the back's
// reversed, alternately, becomes a front and a back page (12-bit packed samples widened to 16 bits).
#include "PixvoKorrin/CollectArray.h"

#include <vector>

namespace Mrl::Pixvo::MRT4 {

// Takes a two-sided 12-bit line-order colour page's lines as the collection makes them.
class CollectedLines {
public:
    enum Taking { kNone, kLines, kLinesOnly };
    virtual ~CollectedLines() = default;
    // The front and back pages about to be filled (16-bit, line order, three planes) and the width
    // and lines they will be given: no lines wanted, the lines, or the lines alone, the pages'
    // samples then left unwritten (nothing reads them).
    virtual Taking begin(const Mrl::Pixvo::CImg& front, const Mrl::Pixvo::CImg& back, long width, long height) = 0;
    // The next line of each side, its planes planeWords apart.
    virtual void line(const uint16_t* front, const uint16_t* back, long planeWords) = 0;
};

class CCollectArrayForDuplex : public CCollectArray {
public:
    const char* getName() const override { return "CollectArrayForDuplex"; }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    long setInfoMiddle(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long setInfoLast(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long IP(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_imgBack, m_info); }
    long IPFirst(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_imgBack, m_info); }
    long IPMiddle(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_imgBack, m_info); }
    long IPLast(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_imgBack, m_info); }
    void getBackImage(Mrl::Pixvo::CImg& image) override { image.attachImg(m_imgBack); }

    // Splits image into its front (left in image) and back (left in back); 0, 2 or 3, both images
    // unchanged on failure.
    static long CollectArray(Mrl::Pixvo::CImg& image, Mrl::Pixvo::CImg& back, const tagCOLLECTARRAYINFO& info,
                             CollectedLines* lines = nullptr);
    // The same for the page that page describes, its rows (height rows, times the samples in line
    // order) of lSync bytes each given one by one; the front left in image.
    static long CollectRows(const Mrl::tagIMAGEINFO& page, const std::vector<const unsigned char*>& rows,
                            Mrl::Pixvo::CImg& image, Mrl::Pixvo::CImg& back, const tagCOLLECTARRAYINFO& info,
                            CollectedLines* lines = nullptr);

private:
    static long collect(const Mrl::tagIMAGEINFO& page, const unsigned char* const* table, long tableRows,
                        Mrl::Pixvo::CImg& image, Mrl::Pixvo::CImg& back, const tagCOLLECTARRAYINFO& info,
                        CollectedLines* lines);

    tagCOLLECTARRAYINFO m_info{};
    Mrl::Pixvo::CImg m_imgBack;
};

} // namespace Mrl::Pixvo::MRT4
