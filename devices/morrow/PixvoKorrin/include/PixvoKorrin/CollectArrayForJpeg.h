#pragma once
// The first step of every chain run: raw samples are rearranged by the simplex or duplex
// collection, JPEG streams (one per side) are decompressed into 8-bit pages.
#include "PixvoKorrin/CollectArray.h"
#include "PixvoKorrin/CollectArrayForDuplex.h"

namespace Mrl::Pixvo::MRT4 {

class CCollectArrayForJpeg : public CCollectArray {
public:
    explicit CCollectArrayForJpeg(bool duplex = false) : m_bDuplex(duplex) {}

    const char* getName() const override { return "CCollectArrayForJpeg"; }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    // Whole pages only.
    long setInfoFirst(Mrl::Pixvo::CImg&, void*) override { return RTN_NOT_SUPPORTED; }
    long setInfoMiddle(Mrl::Pixvo::CImg&, void*) override { return RTN_NOT_SUPPORTED; }
    long setInfoLast(Mrl::Pixvo::CImg&, void*) override { return RTN_NOT_SUPPORTED; }
    long IP(Mrl::Pixvo::CImg& image) override;
    long IPFirst(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(Mrl::Pixvo::CImg&) override { return RTN_NOT_SUPPORTED; }
    // Two-sided raw strips are collected where they lie; a page the collection refuses is left to
    // the joined page, which answers the same.
    bool IPStrips(Mrl::Pixvo::CImgList& strips, Mrl::Pixvo::CImg& image, void* info, long& result) override;
    void getBackImage(Mrl::Pixvo::CImg& image) override { image.attachImg(m_imgBack); }
    void setBackImage(Mrl::Pixvo::CImg& image) override { m_imgBack.attachImg(image); }

    bool duplex() const { return m_bDuplex; }
    // The taker of the next two-sided raw page's lines, null for none; it stays the caller's.
    void setLines(CollectedLines* lines) { m_lines = lines; }
    // The stream in image's buffer becomes an 8-bit page of the record's lines (the stream's own
    // height when that count is negative); 0, 2 or 3, the image unchanged on failure.
    long DecompressJpeg(Mrl::Pixvo::CImg& image);
    long Separated(Mrl::Pixvo::CImg& image);

private:
    Mrl::Pixvo::CImg m_imgBack;
    bool m_bDuplex;
    tagCOLLECTARRAYINFO m_info{};
    CollectedLines* m_lines = nullptr;
};

} // namespace Mrl::Pixvo::MRT4
