#pragma once
// The chain step that brings a page, whole or in strips, from the scan resolution to the one asked
// for: box averaging to reduce, pixel replication to enlarge, a fixed 2-to-3 weighting for lines
// reduced to two thirds, and bicubic enlargement for whole pages that grow by 1.4 or more in height.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

#include <cstdint>
#include <memory>

namespace Mrl::Pixvo::MRT4 {

// Longest side of a page the conversion steps take, in pixels or lines (22 m at 1200 dpi): a record
// asking for more is refused rather than tables and loops made for it.
constexpr long kMaxPageSide = 1L << 20;

// Horizontal line stretchers: one output line of dstLen pixels from one input line of srcLen pixels
// with a table of one signed 64-bit entry per input pixel (spread counts, or linear positions).
// They give the output samples written, or -1 when the line cannot be stretched.
class CStretchDataCore {
public:
    virtual ~CStretchDataCore() = default;
    virtual long StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                                 const int64_t* table) = 0;
    // Entry k of `out`: the input position of output k in 1/256 pixel.
    static void makeLinearCountTable(int64_t* table, long out, long in);
};

class CStretchData : public CStretchDataCore {
public:
    long StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                         const int64_t* table) override;
};

class CStretchRGBData : public CStretchDataCore {
public:
    long StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                         const int64_t* table) override;
};

// Chosen for bilevel pages, which the conversion refuses: it stretches nothing.
class CStretchBinData : public CStretchDataCore {
public:
    long StretchDataProc(unsigned char*, long, const unsigned char*, long, const int64_t*) override { return -1; }
};

class CStretchLinearData : public CStretchDataCore {
public:
    long StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                         const int64_t* table) override;
};

class CStretchLinearRGBData : public CStretchDataCore {
public:
    long StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                         const int64_t* table) override;
};

// Three input pixels (a, b, c) give two, floor((2a + b) / 3) and floor((2c + b) / 3); the last
// pixels are interpolated linearly. The 64 KiB table is made with the object.
class CStretchFix2_3Data : public CStretchLinearData {
public:
    static std::unique_ptr<CStretchFix2_3Data> make();
    long StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                         const int64_t* table) override;

protected:
    CStretchFix2_3Data() = default;
    std::unique_ptr<unsigned char[]> m_table; // T[a][b] at a * 256 + b
};

class CStretchFix2_3RGBData : public CStretchLinearRGBData {
public:
    static std::unique_ptr<CStretchFix2_3RGBData> make();
    long StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                         const int64_t* table) override;

protected:
    CStretchFix2_3RGBData() = default;
    std::unique_ptr<unsigned char[]> m_table;
};

class CResolutionConvertNormal : public CIPBase {
public:
    static constexpr long LINER_UNIT = 256;

    CResolutionConvertNormal() = default;
    CResolutionConvertNormal(const CResolutionConvertNormal&) = delete;
    CResolutionConvertNormal& operator=(const CResolutionConvertNormal&) = delete;

    const char* getName() const override { return "ResolutionConvert"; }
    long setInfo(CImg& image, void* info) override;
    long setInfoFirst(CImg& image, void* info) override { return setInfo(image, info); }
    long IP(CImg& page) override;
    long IPFirst(CImg& strip) override { return ResolutionConvertNormal(strip); }
    long IPMiddle(CImg& strip) override { return ResolutionConvertNormal(strip); }
    long IPLast(CImg& strip) override { return ResolutionConvertNormal(strip); }

    long ResolutionConvertNormal(CImg& image);
    long ResolutionConvertBicubic(CImg& page);
    // The same reduction of a page given line by line (after setInfo for it): beginLines with the
    // page's description, its lines in order, then finishLines gives the reduced page, the bytes
    // ResolutionConvertNormal would leave in it. 2 where ResolutionConvertNormal would not reduce
    // it by block averaging.
    long beginLines(const CImg& page);
    void line(const unsigned char* line, long width);
    long finishLines(CImg& output);

    bool setMode(long bps, long spp);
    bool StartConvert();
    static bool IsStretch2_3(long out, long in);
    bool setXRatio(long out, long in);
    bool setYRatio(long out, long in);
    static void makeSpreadCountTable(int64_t* table, long out, long in);
    long WriteReductLine(const unsigned char* line, long width);
    long WriteThirdsLine(const unsigned char* line);
    void AddReductLineData(const unsigned char* line, long width);

    int mode() const { return m_nMode; }
    // Runs the plain loops only; the vector forms must give the same bytes.
    void setPlainForms(bool plain) { m_bPlain = plain; }
    const CStretchDataCore* stretcher() const { return m_pStretch.get(); }

private:
    long samples() const { return m_nMode == 2 ? 3 : 1; }
    const int64_t* horizontal() const { return reinterpret_cast<const int64_t*>(m_horizontal.GetPtr()); }
    const int64_t* vertical() const { return reinterpret_cast<const int64_t*>(m_vertical.GetPtr()); }
    int64_t* sums() const { return reinterpret_cast<int64_t*>(m_sums.GetPtr()); }
    int64_t* counts() const { return reinterpret_cast<int64_t*>(m_counts.GetPtr()); }
    uint32_t* columns() const { return reinterpret_cast<uint32_t*>(m_columns.GetPtr()); }
    // Output lines the next `lines` input lines make, from the vertical table.
    long linesFor(long lines) const;
    // ResolutionConvertNormal's output page for image, and its end; kUnchanged for a page left as
    // it is.
    static constexpr long kUnchanged = -1;
    long beginOutput(const CImg& image, CImg& output);
    long finishOutput(long result, CImg& output);
    CImg m_lines;
    long m_linesResult = RTN_OK;

    tagRESOLUTIONCONVERTINFO m_info{};
    int32_t m_lOutWidth = 0, m_lInWidth = 0;
    int32_t m_lOutHeight = 0, m_lInHeight = 0;
    int m_nMode = 1;
    unsigned char* m_pNextLine = nullptr;
    unsigned char* m_pEnd = nullptr; // end of the output image: no line is written past it
    int32_t m_nLineIndex = 0;
    long m_lOutSync = 0;
    long m_lPending = 0;
    long m_lWritten = 0;
    CMrlRaster m_horizontal;
    CMrlRaster m_vertical;
    CMrlRaster m_sums;
    CMrlRaster m_counts;
    // For lines that do not grow: where the input block of each output pixel ends (out + 1 entries,
    // the first 0), the same blocks as the horizontal table's walk gives.
    CMrlRaster m_blocks;
    bool m_bBlocks = false;
    long m_lBlockSize = 0; // the size of every block when they are all alike, else 0
    CMrlRaster m_pairs;    // 16-bit pair sums of one line when every block has two pixels
    bool m_bPairs = false; // blocks of one or two pixels only
    bool m_bThirds = false; // blocks of one and two pixels by turns
    // For lines of blocks not all of two pixels: each input sample summed over the lines added
    // since the last output line, then one pixel of zeros.
    CMrlRaster m_columns;
    bool m_bPlain = false;
    std::unique_ptr<CStretchDataCore> m_pStretch;
};

} // namespace Mrl::Pixvo::MRT4
