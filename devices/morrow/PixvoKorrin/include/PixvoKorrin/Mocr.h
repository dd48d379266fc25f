#pragma once
// The code-line step: the page's code line turned upright into a grey image, read by the MICR and
// OCR combiner with the caller's waveform, the strings and confidences copied into the caller's
// buffers. The OCR step beside it keeps its record and does nothing.
#include "MrlMocr/MrlMocr.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

#include <vector>

namespace Mrl::Pixvo::MRT4 {

namespace detail {
// Channel `channel` of the page's rectangle (pixels of spp bytes) turned a quarter clockwise into
// `codeLine`, made for it: the rectangle's row top + i becomes the result's column width - 1 - i,
// its column left + j the result's row j. The plain form byte by byte; the other in blocks of
// sixteen by sixteen where they fit, the same bytes.
void turnClockwisePlain(const CImg& page, CImg& codeLine, const tagMOCR_RECT& rect, long spp, long channel);
void turnClockwise(const CImg& page, CImg& codeLine, const tagMOCR_RECT& rect, long spp, long channel);
} // namespace detail

class CMocr : public CIPBase {
public:
    CMocr() = default;
    ~CMocr() override;
    CMocr(const CMocr&) = delete;
    CMocr& operator=(const CMocr&) = delete;

    const char* getName() const override { return "Mocr"; }
    long IP(CImg& image) override;
    long IPFirst(CImg& image) override;
    long IPMiddle(CImg& image) override;
    long IPLast(CImg& image) override;
    long setInfo(CImg& image, void* info) override;

    long Mocr(CImg& page);
    long createMocrImage(CImg& page, CImg& codeLine, const tagMOCR_RECT& rect);
    long grayRot90(CImg& page, CImg& codeLine, const tagMOCR_RECT& rect);
    long extractColorAndRot90(CImg& page, CImg& codeLine, const tagMOCR_RECT& rect, long channel);
    long createMocrInfo(CImg& codeLine);
    long getMocrResult();
    long getMocrResult_String(std::vector<unsigned char>& strTrue, std::vector<unsigned char>& strFirst,
                              std::vector<unsigned char>& strSecond);
    long getMocrResult_Confidential(std::vector<unsigned char>& confFirst, std::vector<unsigned char>& confSecond);
    void deleteMocrInfo();

    // The combiner's input while a page is read (between createMocrInfo and deleteMocrInfo).
    const tagMOCR_INFORMATION* mocrInfo() const { return m_pMocrInfo; }

private:
    tagMOCRINFO m_info{};
    CMrlMocr* m_mocr = nullptr;
    tagMOCR_INFORMATION* m_pMocrInfo = nullptr;
};

class COcr : public CIPBase {
public:
    const char* getName() const override { return "Ocr"; }
    long IP(CImg& image) override { return Ocr(image); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }
    long setInfo(CImg& image, void* info) override;

    long Ocr(CImg&) { return RTN_OK; }
    long createOcrInfo() { return RTN_OK; }
    void deleteOcrInfo() {}

private:
    tagOCRINFO m_info{};
};

} // namespace Mrl::Pixvo::MRT4
