#pragma once
// Corners of a two-sided page from the outline of its light area: per column the first and last
// line where the document shows on either side, merged, made convex through MrlIp's outline tracer
// and measured by MrlIp's slant-and-size detector that works from a given frame.
#include "MrlIp/RotateImage.h"
#include "MrlIp/SlantSizeEx.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Mrl::Pixvo::MRT4 {

// The detector record that works from a given frame: the basic record, then the profile mode, the
// number of columns and the two profiles.
struct tagDETECTSLANTSIZEEX_FRAME {
    tagDETECTSLANTSIZEEXBASIC basic;
    uint32_t dwMode;   // 33: one value per column
    uint32_t dwReserved0;
    uint32_t dwCount;
    uint32_t dwReserved1;
    int64_t* pTop;
    int64_t* pBottom;
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_FRAME) == 168 && offsetof(tagDETECTSLANTSIZEEX_FRAME, dwMode) == 136 &&
              offsetof(tagDETECTSLANTSIZEEX_FRAME, dwCount) == 144 &&
              offsetof(tagDETECTSLANTSIZEEX_FRAME, pTop) == 152 && offsetof(tagDETECTSLANTSIZEEX_FRAME, pBottom) == 160);

// The ways the column profile and the edge vectors can be worked out, the same results from each:
// plain per sample and per column, or in blocks of lines (line by line with SSE2, column by column
// with AVX2) and in spans.
enum class OutlinePath { kPortable, kSse2, kAvx2 };
bool OutlinePathAvailable(OutlinePath path);
// The fastest way this processor offers.
OutlinePath BestOutlinePath();

// The merged outline's left and right edge per page line, for both sides.
class CDetectInfo {
public:
    void setOffset(long offset) { m_offset = static_cast<int32_t>(offset); }
    int32_t offset() const { return m_offset; }
    // False when the vectors cannot be had.
    bool setPoints(const std::vector<int64_t>& top, const std::vector<int64_t>& bottom,
                   OutlinePath path = BestOutlinePath());
    void clear();
    static void FillPointLeft(std::vector<Mrl::tagPOINT>& points, long x, long from, long to, long yBase);
    static void FillPointRight(std::vector<Mrl::tagPOINT>& points, long x, long from, long to, long yBase);

    const std::vector<Mrl::tagPOINT>& frontLeft() const { return m_frontLeft; }
    const std::vector<Mrl::tagPOINT>& frontRight() const { return m_frontRight; }
    const std::vector<Mrl::tagPOINT>& backLeft() const { return m_backLeft; }
    const std::vector<Mrl::tagPOINT>& backRight() const { return m_backRight; }

private:
    int32_t m_offset = 0;
    std::vector<Mrl::tagPOINT> m_frontLeft, m_frontRight, m_backLeft, m_backRight;
};

// Where a 16-bit line-order page shows the document, line by line: bit x % 32 of word x / 32 of a
// line set where a plane of column x lies above the document level. Made while the page's lines are
// made; the profile then reads it in place of the page.
struct ShowMask {
    const unsigned char* page = nullptr; // the buffer of the page it was made from
    long width = 0, height = 0, sync = 0, spp = 0;
    long words = 0; // per line
    long lines = 0; // lines made so far
    std::vector<uint32_t> bits;

    // Ready for a page of `height` lines of `width` columns in `page`'s buffer; false without memory.
    bool begin(const CImg& page, long width, long height);
    // The next line, its planes planeWords apart.
    void line(const uint16_t* planes, long planeWords);
    // The mask is whole and was made from this page as it is described.
    bool matches(const CImg& page) const;
    void clear();
};

// The column profile of one side.
class COutlineDetector {
public:
    COutlineDetector(long numerator = 1, long denominator = 1) : m_numerator(numerator), m_denominator(denominator) {}

    long DetectStart();
    long DetectProc(const CImg& strip) { return DetectProc(strip, BestOutlinePath()); }
    long DetectProc(const CImg& strip, OutlinePath path);
    // The same, the page's lines read from `mask` where it matches the strip.
    long DetectProc(const CImg& strip, OutlinePath path, const ShowMask* mask);
    long DetectFinish() { return RTN_OK; }
    bool GetSlantAndSize(tagDETECTSLANTSIZEEXBASIC& out, COutlineDetector& front, COutlineDetector& back, long spare,
                         long offset, bool calculate, CDetectInfo& info);
    bool CalcSlantAndSize(COutlineDetector& front, COutlineDetector& back, long spare, long offset, CDetectInfo& info);
    static void CombineFrontBackPos(std::vector<int64_t>& top, std::vector<int64_t>& bottom,
                                    const COutlineDetector& front, const COutlineDetector& back, long spare,
                                    long offset);
    static bool MakeConvex(std::vector<int64_t>& top, std::vector<int64_t>& bottom, const COutlineDetector& front,
                           const COutlineDetector& back, OutlinePath path = BestOutlinePath());
    static void DrawLinear(std::vector<int64_t>& vector, const Mrl::tagPOINT& p1, const Mrl::tagPOINT& p2,
                           bool keepSmaller);
    void CopyImgDim(Mrl::tagIMAGEINFO& description) const { description = m_info; }
    bool CreateResultInfo();
    void DeleteResultInfo() { m_result.reset(); }

    const std::vector<int64_t>& top() const { return m_top; }
    const std::vector<int64_t>& bottom() const { return m_bottom; }
    long lines() const { return m_lines; }
    long width() const { return static_cast<long>(m_top.size()); }
    const tagDETECTSLANTSIZEEXBASIC* result() const { return m_result.get(); }

private:
    // The strip's lines into the profile, in blocks of lines; false for a layout the blocks do
    // not take.
    bool scanBlocks(const unsigned char* image, long height, long lineBytes, long sync, long planes, long bytes,
                    long columns, OutlinePath path);
    void scanMask(const ShowMask& mask, long columns);
    void keepBlock(long base, long columns);

    std::vector<int64_t> m_top, m_bottom;
    // Per column the first and the last line of the block where the document shows, -1 for none.
    std::vector<int16_t> m_blockFirst, m_blockLast;
    long m_lines = 0;
    Mrl::tagIMAGEINFO m_info{};
    bool m_done = false;
    std::unique_ptr<tagDETECTSLANTSIZEEXBASIC> m_result;
    long m_numerator, m_denominator;
};

class CDetectOutlineDuplex : public CIPBase {
public:
    const char* getName() const override { return "DetectOutlineDuplex"; }
    long setInfo(CImg& image, void* info) override { return setInfoFirst(image, info); }
    long setInfoFirst(CImg& image, void* info) override;
    long setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    long setInfoLast(CImg& image, void* info) override;
    long IP(CImg& image) override;
    long IPFirst(CImg& image) override;
    long IPMiddle(CImg& image) override;
    long IPLast(CImg& image) override;

    const CDetectInfo& detectInfo() const { return m_detectInfo; }
    const COutlineDetector* front() const { return m_front.get(); }
    const COutlineDetector* back() const { return m_back.get(); }
    // Masks of the two sides' pages the next run may read in place of the pages (null for none);
    // they stay the caller's and must outlive the run.
    void lendMasks(const ShowMask* front, const ShowMask* back) {
        m_masks[0] = front;
        m_masks[1] = back;
    }

private:
    long start();
    long IPTerm();

    tagDETECT4POINTSDUPLEXINFO m_info{};
    std::unique_ptr<COutlineDetector> m_front, m_back;
    CDetectInfo m_detectInfo;
    const ShowMask* m_masks[2] = {nullptr, nullptr};
};

} // namespace Mrl::Pixvo::MRT4
