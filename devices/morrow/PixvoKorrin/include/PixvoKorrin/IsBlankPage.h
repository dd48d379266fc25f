#pragma once
// The chain step that tells a blank finished page from a written one by the count of its edges
// inside a 5 mm margin, against a threshold by sensitivity, kind of page and resolution.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

#include "MrlIp/PageMeasures.h"

namespace Mrl::Pixvo {

// Edge-count thresholds through the points of slices 10, 20, 50 and 100 by kind of page.
class BlankSkipThresh {
public:
    // Kind: bits per sample times samples per pixel (1 bilevel, 8 grey, 24 colour); 0 for others.
    static long GetThresh(long slice, long kind, long resolution);
    static long GetThreshBin(long slice, long resolution);
    static long GetThreshGray(long slice, long resolution);
    static long GetThreshColor(long slice, long resolution);
    static double GetThreshFrom2Point(double x1, double y1, double x2, double y2, double x);
};

class CIsBlankPage : public CIPBase {
public:
    // A pair of the bilevel test's resolution correction table: resolution in dpi and its offset.
    struct tagRESOFFSET {
        double dResolution;
        double dOffset;
    };

    CIsBlankPage() = default;
    // The three values only the bilevel ratio test would read: the chain passes 257, its table of
    // offsets by resolution and false.
    CIsBlankPage(unsigned int value, const tagRESOFFSET (&table)[10], bool flag);

    const char* getName() const override { return "IsBlankPage"; }
    long IP(CImg& image) override { return IsBlankPage(image); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }
    long setInfo(CImg& image, void* info) override;

    long IsBlankPage(CImg& image);
    long IsBlankPageForGray(CImg& image);
    // The share of dark pixels (or of edges) of a bilevel page against the record's percentage
    // moved by the table's offset for the page's resolution; 1 for other pages.
    long IsBlankPageForBin(CImg& image);
    // The offset of the table for a resolution: between two entries along the line through them,
    // beyond the ends the end's offset; 0 without entries.
    double resolutionOffset(long resolution) const;

    // The edge record and the threshold of the last test (for tests).
    const tagCOUNT_EDGE_INFO& edgeRecord() const { return m_edge; }
    const tagISBLANKINFO& binRecord() const { return m_bin; }
    long threshold() const { return m_lThreshold; }
    unsigned int binValue() const { return m_nBinValue; }
    const tagRESOFFSET* offsets() const { return m_offsets; }

private:
    void verdict(unsigned char blank) {
        if (m_param.pbBlank != nullptr)
            *m_param.pbBlank = blank;
    }

    unsigned int m_nBinValue = 257;
    tagRESOFFSET m_offsets[10]{};
    bool m_bFlag = false; // the bilevel ratio test leaves out the frame runs
    tagISBLANKPAGEPARAM m_param{};
    tagCOUNT_EDGE_INFO m_edge{};
    tagISBLANKINFO m_bin{};
    long m_lThreshold = 0;
};

namespace MRT4 {
// The chain's table of offsets by resolution for the bilevel ratio test.
extern const CIsBlankPage::tagRESOFFSET kBlankPageOffsets[10];
} // namespace MRT4

} // namespace Mrl::Pixvo
